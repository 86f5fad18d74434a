# Own code builds warning-free; dependencies are included as system headers.
function(cordalis_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
