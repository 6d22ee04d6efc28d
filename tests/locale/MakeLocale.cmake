# Compiles the locale of INPUT with the character map CHARMAP into OUT
# (default: ja_JP with SHIFT_JIS); FLAGS go to localedef as they are (a
# cross build's tests: the target's byte order).
# localedef exits with 1 for SHIFT_JIS because the map is not ASCII
# compatible (0x5C is the yen sign); the locale is usable all the same, so
# success is judged by the files it leaves. Without localedef or the
# locales package the tests that need the locale skip and say why.
if(NOT INPUT)
  set(INPUT ja_JP)
endif()
if(NOT CHARMAP)
  set(CHARMAP SHIFT_JIS)
endif()
if(EXISTS ${OUT}/LC_CTYPE)
  return()
endif()
find_program(LOCALEDEF localedef)
if(NOT LOCALEDEF)
  message(WARNING "localedef not found: the tests that need ${OUT} will skip")
  return()
endif()
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${LOCALEDEF} --no-archive ${FLAGS} -f ${CHARMAP} -i ${INPUT} ${OUT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT EXISTS ${OUT}/LC_CTYPE)
  file(REMOVE_RECURSE ${OUT})
  message(WARNING "localedef failed (${rc}): ${out}${err}the tests that need ${OUT} will skip")
endif()
