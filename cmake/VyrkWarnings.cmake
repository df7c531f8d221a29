# Warnings for this project's own targets only; consumers are never affected.
# VYRK_PEDANTIC adds shadowing, conversion and cast warnings; flex's generated
# scanners are left out of those (VYRK_SCANNER_WNO, set on their sources).
set(VYRK_PEDANTIC_FLAGS -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)
if(VYRK_PEDANTIC)
  set(VYRK_SCANNER_WNO -Wno-shadow -Wno-conversion -Wno-sign-conversion -Wno-old-style-cast)
else()
  set(VYRK_SCANNER_WNO "")
endif()

function(vyrk_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VYRK_PEDANTIC)
    target_compile_options(${target} PRIVATE ${VYRK_PEDANTIC_FLAGS})
  endif()
  if(VYRK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
