# Runs a README example and compares what it prints with the output the README shows.
#   cmake -DPROGRAM=<executable> -DEXPECTED=<out.txt> [-DEMULATOR=<tool|arg|...>]
#         -P run_and_compare.cmake
# EMULATOR (its words separated by "|") runs the program, as the build's test
# emulator (valgrind) runs every other test program.
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${PROGRAM}" RESULT_VARIABLE status OUTPUT_VARIABLE printed
                ERROR_VARIABLE errors)
file(READ "${EXPECTED}" expected)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with status ${status}\n${errors}")
endif()
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} printed\n${printed}\nbut the README shows\n${expected}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} wrote to standard error:\n${errors}")
endif()
