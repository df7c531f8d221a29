# Warnings for this project's own targets only; consumers are never affected.
function(vyrk_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VYRK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
