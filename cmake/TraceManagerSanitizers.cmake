# AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer for every target.
macro(tracemanager_enable_sanitizers)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endmacro()
