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
# SDL, OpenGL, EGL, epoxy, FreeType, fontconfig, OpenAL or stb, and the
# editor's Qt-free core (editor/core, what trackedit_core builds) includes no
# Qt header and nothing of editor/ui, and no editor window includes another.
set(platform_headers "(SDL|SDL2/|GL/|GLES|EGL/|epoxy/|ft2build|freetype/|fontconfig/|stb_|stb/|AL/|al\\.h|alc\\.h|alext\\.h|efx)")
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

# The editor's Qt-free core, editor/core (what trackedit_core builds):
# no Qt or platform library header, and nothing of the windows.
check_files(editor/core "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt|${platform_headers})"
            "Qt or platform header in the editor's Qt-free core")
check_files(editor/core "${project_include}editor/ui/" "the editor's core includes a window")

# The editor's windows know the document, the tools and the editor state, never
# one another: only the program's assembly (editor/ui/trackedit.cpp) and entry
# include the windows' headers.
set(editor_windows toolpanel viewport objectswindow controlwindow lightswindow terrainwindow problemswindow)
foreach(window ${editor_windows})
  set(others ${editor_windows} trackedit)
  list(REMOVE_ITEM others ${window})
  string(REPLACE ";" "|" others_regex "${others}")
  foreach(f ${SOURCE_DIR}/editor/ui/${window}.h ${SOURCE_DIR}/editor/ui/${window}.cpp)
    file(STRINGS ${f} lines REGEX "${project_include}editor/ui/(${others_regex})\\.h\"")
    if(lines)
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
      list(APPEND offenders "${rel} (an editor window includes another window): ${lines}")
    endif()
  endforeach()
endforeach()

if(offenders)
  string(REPLACE ";" "\n" text "${offenders}")
  message(FATAL_ERROR "Layering broken:\n${text}")
endif()
