# The layering rules, checked on every include of the tree. Each failure names
# the file and the include.
#
#   platform/      includes nothing of the engine, the game, the editor or tools
#   engine/core    includes platform/ and engine/core only
#   engine/world   includes platform/ and engine/ only
#   game/          never includes the editor or the tools
#   editor/        never includes the game or the tools
#   tools/         never includes the editor
#
# Besides, only platform/ and the editor's Qt files include the headers of
# SDL, OpenGL, EGL, epoxy, FreeType, fontconfig or stb, and the
# editor's Qt-free core (the files its CMakeLists puts in trackedit_core)
# includes no Qt header.
set(platform_headers "(SDL|SDL2/|GL/|GLES|EGL/|epoxy/|ft2build|freetype/|fontconfig/|stb_|stb/)")
set(project_include "^[ \t]*#[ \t]*include[ \t]*\"")

set(offenders "")
function(check_files glob forbidden_regex why)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${glob}/*.h ${SOURCE_DIR}/${glob}/*.cpp)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "${forbidden_regex}")
    if(lines)
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
      list(APPEND offenders "${rel} (${why}): ${lines}")
    endif()
  endforeach()
  set(offenders "${offenders}" PARENT_SCOPE)
endfunction()

check_files(platform "${project_include}(engine|game|editor|tools)/" "platform includes a higher layer")
check_files(engine/core "${project_include}(engine/world|game|editor|tools)/" "engine/core includes a higher layer")
check_files(engine/world "${project_include}(game|editor|tools)/" "engine/world includes a higher layer")
check_files(game "${project_include}(editor|tools)/" "the game includes the editor or a tool")
check_files(editor "${project_include}(game|tools)/" "the editor includes the game or a tool")
check_files(tools "${project_include}editor/" "a tool includes the editor")
foreach(dir engine game tools)
  check_files(${dir} "^[ \t]*#[ \t]*include[ \t]*[<\"]${platform_headers}" "platform header outside platform/")
endforeach()

# The editor's Qt-free core: the sources listed in trackedit_core and their headers.
file(READ ${SOURCE_DIR}/editor/CMakeLists.txt editor_cmake)
string(REGEX MATCH "add_library\\(trackedit_core STATIC[^)]*\\)" core_block "${editor_cmake}")
string(REGEX MATCHALL "[a-z_0-9]+\\.cpp" core_sources "${core_block}")
foreach(source ${core_sources})
  string(REGEX REPLACE "\\.cpp$" ".h" header ${source})
  foreach(f ${SOURCE_DIR}/editor/${source} ${SOURCE_DIR}/editor/${header})
    if(EXISTS ${f})
      file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt|${platform_headers})")
      if(lines)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
        list(APPEND offenders "${rel} (Qt or platform header in the editor's Qt-free core): ${lines}")
      endif()
    endif()
  endforeach()
endforeach()

if(offenders)
  string(REPLACE ";" "\n" text "${offenders}")
  message(FATAL_ERROR "Layering broken:\n${text}")
endif()
