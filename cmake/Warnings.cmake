# Warnings and sanitizers for the project's own targets (never for third-party code).
function(cinderpike_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Woverloaded-virtual)
  # Invariants are asserts, and they stay checked in every build the project
  # makes (Release included): they are cheap, and a broken invariant should
  # stop the program where it breaks rather than corrupt what follows.
  target_compile_options(${target} PRIVATE -UNDEBUG)
  if(CINDERPIKE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
