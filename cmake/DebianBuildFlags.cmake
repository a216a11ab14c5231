# The hardening Debian asks of the programs it ships, as dpkg-buildflags gives
# it with every hardening feature on (DEB_BUILD_MAINT_OPTIONS=hardening=+all):
# fortified libc calls, the strong stack protector, format-string checks,
# read-only relocations bound at start-up. The optimisation level and debug
# information stay the build type's (the package strips its programs anyway),
# and the file-prefix map is left out: it only rewrites paths in debug
# information. Applied to every target, so the tests run what is shipped.
# Sanitizer and fuzzer builds leave it out: their runtimes replace the
# fortified calls.
option(CINDERPIKE_HARDENING "Compile and link with dpkg-buildflags' hardening flags" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(CINDERPIKE_HARDENING AND DPKG_BUILDFLAGS AND NOT CINDERPIKE_SANITIZE AND NOT CINDERPIKE_FUZZ)
  set(CINDERPIKE_HARDENING_FLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
    list(APPEND CINDERPIKE_HARDENING_FLAGS ${flags})
  endforeach()
  message(STATUS "Hardening flags from dpkg-buildflags: ${CINDERPIKE_HARDENING_FLAGS}")
endif()
