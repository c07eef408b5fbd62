# kst_add_resources(<target> <rcfile> [INCLUDE <dir>...] [DEPENDS <file>...])
#
# Compiles the resource script with GNU windres (binutils-mingw-w64-i686) into a .res image in
# the build tree and embeds it in <target>, an executable: kst::res::moduleImage() and the
# Win32 resource calls then read it. The script's preprocessor sees RC_INVOKED, the script's
# own folder, the INCLUDE folders and kst/rcdefs.h (#include "kst/rcdefs.h"). Headers the
# script includes are tracked; list the files it names (icons, bitmaps) under DEPENDS so that
# changing them rebuilds the image. One resource script per program.
function(kst_add_resources target rcfile)
  cmake_parse_arguments(ARG "" "" "INCLUDE;DEPENDS" ${ARGN})
  # Called from other folders: locate this module's files from the function's own place.
  set(KST_RESOURCES_CMAKE_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  find_program(KST_WINDRES NAMES i686-w64-mingw32-windres windres)
  if(NOT KST_WINDRES)
    message(FATAL_ERROR "windres not found: install binutils-mingw-w64-i686")
  endif()
  get_filename_component(rc ${rcfile} ABSOLUTE)
  get_filename_component(rcdir ${rc} DIRECTORY)
  get_filename_component(rcname ${rc} NAME_WE)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources)
  set(res ${outdir}/${rcname}.res)
  set(dep ${outdir}/${rcname}.res.d)
  set(embed ${outdir}/${rcname}_embed.cpp)
  file(MAKE_DIRECTORY ${outdir})

  set(incs -I ${rcdir} -I ${KST_RESOURCES_CMAKE_DIR}/include)
  foreach(d ${ARG_INCLUDE})
    get_filename_component(d ${d} ABSOLUTE)
    list(APPEND incs -I ${d})
  endforeach()
  add_custom_command(OUTPUT ${res}
    COMMAND ${KST_WINDRES}
      --preprocessor=${CMAKE_C_COMPILER}
      --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
      --preprocessor-arg=-MD --preprocessor-arg=-MF --preprocessor-arg=${dep}
      --preprocessor-arg=-MT --preprocessor-arg=${res}
      ${incs} -O res -o ${res} ${rc}
    MAIN_DEPENDENCY ${rc}
    DEPENDS ${ARG_DEPENDS} ${KST_RESOURCES_CMAKE_DIR}/include/kst/rcdefs.h
    DEPFILE ${dep}
    WORKING_DIRECTORY ${rcdir}
    COMMENT "Compiling resources ${rcname}.rc"
    VERBATIM)

  # The image goes into read-only data through the assembler's .incbin (ccache leaves such
  # sources uncached); the source is rebuilt whenever the image changes.
  set(KST_RES_FILE ${res})
  string(REPLACE "\\" "\\\\\\\\" KST_RES_ESCAPED "${res}")
  string(REPLACE "\"" "\\\\\\\"" KST_RES_ESCAPED "${KST_RES_ESCAPED}")
  configure_file(${KST_RESOURCES_CMAKE_DIR}/embed.cpp.in ${embed} @ONLY)
  set_source_files_properties(${embed} PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${res})
  target_sources(${target} PRIVATE ${embed})
  target_link_libraries(${target} PRIVATE kst_resources)
endfunction()
