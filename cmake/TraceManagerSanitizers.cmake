# AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer for every target.
macro(tracemanager_enable_sanitizers)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # GCC warns of uninitialised members inside libstdc++'s <regex> once the sanitizers
    # instrument it; its manual names -Wmaybe-uninitialized as the warning sanitizers make false.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endmacro()
