# Writes the program of one README section and the output shown after it, so that
# the README's example is built and checked as it is written there.
#   cmake -DREADME=<README.md> -DHEADING=<heading line> -DPROGRAM=<out.cpp>
#         -DOUTPUT=<out.txt> -P extract_block.cmake
# The section's first ```cpp block is the program; the next ``` block is its output.

file(READ "${README}" text)
string(FIND "${text}" "\n${HEADING}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README}: no section \"${HEADING}\"")
endif()
string(SUBSTRING "${text}" ${at} -1 text)

# Sets `body` to the contents of the first block opened by `fence` in `text`, and
# `text` to what follows the block.
macro(take_block fence)
  string(FIND "${text}" "\n${fence}\n" open)
  if(open EQUAL -1)
    message(FATAL_ERROR "${README}: no ${fence} block in \"${HEADING}\"")
  endif()
  string(LENGTH "\n${fence}\n" fence_length)
  math(EXPR start "${open} + ${fence_length}")
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n```\n" close)
  if(close EQUAL -1)
    message(FATAL_ERROR "${README}: an unclosed block in \"${HEADING}\"")
  endif()
  math(EXPR close_end "${close} + 1")
  string(SUBSTRING "${text}" 0 ${close_end} body)
  string(SUBSTRING "${text}" ${close_end} -1 text)
endmacro()

take_block("```cpp")
set(program "${body}")
take_block("```")
# Rewrite only when changed, so an edit elsewhere in the README rebuilds nothing.
file(WRITE "${PROGRAM}.new" "${program}")
file(WRITE "${OUTPUT}.new" "${body}")
foreach(out "${PROGRAM}" "${OUTPUT}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${out}.new" "${out}")
  file(REMOVE "${out}.new")
endforeach()
