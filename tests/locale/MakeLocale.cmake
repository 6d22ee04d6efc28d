# Compiles the ja_JP locale with the SHIFT_JIS character map into OUT.
# localedef exits with 1 for SHIFT_JIS because the map is not ASCII
# compatible (0x5C is the yen sign); the locale is usable all the same, so
# success is judged by the files it leaves. Without localedef or the
# locales package the tests that need the locale skip and say why.
if(EXISTS ${OUT}/LC_CTYPE)
  return()
endif()
find_program(LOCALEDEF localedef)
if(NOT LOCALEDEF)
  message(WARNING "localedef not found: the Shift-JIS tests will skip")
  return()
endif()
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${LOCALEDEF} --no-archive -f SHIFT_JIS -i ja_JP ${OUT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT EXISTS ${OUT}/LC_CTYPE)
  file(REMOVE_RECURSE ${OUT})
  message(WARNING "localedef failed (${rc}): ${out}${err}the Shift-JIS tests will skip")
endif()
