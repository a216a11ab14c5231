# Fails, naming each file, when engine/, game/ or tools/ includes a header of
# SDL, OpenGL, EGL, epoxy, assimp, FreeType, fontconfig or stb.
file(GLOB_RECURSE files
  ${SOURCE_DIR}/engine/*.h ${SOURCE_DIR}/engine/*.cpp
  ${SOURCE_DIR}/game/*.h ${SOURCE_DIR}/game/*.cpp
  ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp)
set(offenders "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](SDL|SDL2/|GL/|GLES|EGL/|epoxy/|assimp/|ft2build|freetype/|fontconfig/|stb_|stb/)")
  if(lines)
    list(APPEND offenders "${f}: ${lines}")
  endif()
endforeach()
if(offenders)
  string(REPLACE ";" "\n" text "${offenders}")
  message(FATAL_ERROR "Platform headers included outside platform/:\n${text}")
endif()
