# Warnings for the project's own targets.
function(tracemanager_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
