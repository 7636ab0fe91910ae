# Warnings for the project's own targets. TRACEMANAGER_WERROR makes them errors, so that a build
# that checks (build.sh test) fails on the first new one instead of scrolling it past.
option(TRACEMANAGER_WERROR "Treat the project's warnings as errors" OFF)

function(tracemanager_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion
                           -Wsign-conversion -Wshadow -Wold-style-cast -Wnull-dereference
                           -Wformat=2)
    if(TRACEMANAGER_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
