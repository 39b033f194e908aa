# Installing on Linux (`cmake --install <build> [--prefix <prefix>]`): the
# program, its desktop entry and its icons in the hicolor theme, the entry and
# the icons named after the bundle identifier. Nothing else is installed: the
# program needs no file beside it.
#   install_test  installs into a temporary prefix and checks what is there
include(GNUInstallDirs)

# The identifier of shell/config.cpp, by which the shell also names its
# windows' class (install_test checks that the running program agrees).
set(QUORVANE_BUNDLE_IDENTIFIER "com.glimmerfen-mod.kestrow")

# The entry's Exec names the installed program, so it is worked out when the
# prefix is known: at install time, before anything is installed, so that a
# prefix that the entry cannot name stops the install with nothing written.
# A relative prefix or folder resolves against the folder the install runs in,
# and a ".." in it as the file system resolves it, which is where the program
# itself gets installed: after a symbolic link, it goes up from the folder the
# link leads to. A path with characters that the entry's command line reserves
# is quoted; the staging folder (DESTDIR) is no part of it.
set(exec_code [=[
  set(QUORVANE_BUNDLE_IDENTIFIER "@QUORVANE_BUNDLE_IDENTIFIER@")
  # The entry's folder as install(FILES) writes the icons': left to the file
  # system to resolve, so that the entry lands beside them and the program.
  set(QUORVANE_DATADIR "@CMAKE_INSTALL_DATADIR@")
  if(NOT IS_ABSOLUTE "${QUORVANE_DATADIR}")
    set(QUORVANE_DATADIR "${CMAKE_INSTALL_PREFIX}/${QUORVANE_DATADIR}")
  endif()
  set(program "@CMAKE_INSTALL_BINDIR@/quorvane")
  if(NOT IS_ABSOLUTE "${program}")
    set(program "${CMAKE_INSTALL_PREFIX}/${program}")
  endif()
  # The folder the install runs in, by the path taken to it (PWD) where that
  # leads there.
  cmake_path(ABSOLUTE_PATH program BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    # Staged: the path is one on the system that the package installs on,
    # whose links this one cannot tell, so ".." is taken as it reads.
    cmake_path(NORMAL_PATH program)
  else()
    # Name by name, as the file system walks it: a ".." goes up from where
    # the folder so far really is, that is after any link, unless there is
    # no such folder yet (the install makes it, a plain folder). A link that
    # no ".." follows is kept as named. The names are cut by hand rather
    # than as a list, as one may hold a ";".
    set(rest "${program}")
    set(program "")
    while(NOT rest STREQUAL "")
      string(FIND "${rest}" "/" slash)
      if(slash EQUAL -1)
        set(name "${rest}")
        set(rest "")
      else()
        string(SUBSTRING "${rest}" 0 ${slash} name)
        math(EXPR slash "${slash} + 1")
        string(SUBSTRING "${rest}" ${slash} -1 rest)
      endif()
      if(name STREQUAL ".." AND NOT program STREQUAL "")
        if(IS_DIRECTORY "${program}")
          file(REAL_PATH "${program}" program)
        endif()
        cmake_path(GET program PARENT_PATH program)
        if(program STREQUAL "/")
          set(program "")
        endif()
      elseif(NOT name STREQUAL "" AND NOT name STREQUAL "." AND NOT name STREQUAL "..")
        string(APPEND program "/${name}")
      endif()
    endwhile()
  endif()
  set(exec "${program}")
  # GLib launches no entry whose program path holds a "%", however escaped.
  if(exec MATCHES "[\n\r\t%]")
    message(FATAL_ERROR "Cannot install a desktop entry for a program at \"${exec}\": a desktop "
                        "entry cannot name a path holding a line break, a tab or a \"%\". Choose "
                        "another install prefix.")
  endif()
  if(NOT exec MATCHES "^[-A-Za-z0-9/._+,:=]+$")
    foreach(c "\\" "\"" "`" "$")
      string(REPLACE "${c}" "\\${c}" exec "${exec}")
    endforeach()
    set(exec "\"${exec}\"")
  endif()
  # The entry's own escape of a backslash.
  string(REPLACE "\\" "\\\\" QUORVANE_DESKTOP_EXEC "${exec}")
]=])
string(CONFIGURE "${exec_code}" exec_code @ONLY)
install(CODE "${exec_code}")

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The bundle icons by the hicolor folder they belong in.
foreach(icon "32x32:32x32.png" "128x128:128x128.png" "128x128@2:128x128@2x.png"
             "256x256:128x128@2x.png")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 folder)
  list(GET icon 1 file)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${folder}/apps
          RENAME ${QUORVANE_BUNDLE_IDENTIFIER}.png)
endforeach()

set(entry_code [=[
  # Written in a folder of its own per prefix, so that two installs at once
  # do not write each other's, and removed once it is installed.
  string(MD5 key "${QUORVANE_DESKTOP_EXEC}")
  set(folder "@CMAKE_CURRENT_BINARY_DIR@/desktop-entry-${key}")
  set(entry "${folder}/${QUORVANE_BUNDLE_IDENTIFIER}.desktop")
  configure_file("@CMAKE_CURRENT_SOURCE_DIR@/packaging/desktop-entry.in" "${entry}" @ONLY)
  file(INSTALL "${entry}" DESTINATION "${QUORVANE_DATADIR}/applications")
  file(REMOVE_RECURSE "${folder}")
]=])
string(CONFIGURE "${entry_code}" entry_code @ONLY)
install(CODE "${entry_code}")

if(QUORVANE_BUILD_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  find_program(XVFB_RUN xvfb-run)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(XPROP xprop)
  find_program(XWININFO xwininfo)
  if(Python3_Interpreter_FOUND AND XVFB_RUN AND DESKTOP_FILE_VALIDATE AND XPROP AND XWININFO)
    add_test(NAME install_test
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
              ${Python3_EXECUTABLE} ${KESTROW_TESTS}/install_test.py
              --cmake ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}
              --identifier ${QUORVANE_BUNDLE_IDENTIFIER}
              --validate ${DESKTOP_FILE_VALIDATE} --xprop ${XPROP} --xwininfo ${XWININFO})
    set_tests_properties(install_test PROPERTIES LABELS "slow;install" TIMEOUT 180
      RESOURCE_LOCK quorvane_xvfb)
  else()
    message(STATUS "install_test: needs python3, xvfb-run, desktop-file-validate, xprop and "
                   "xwininfo; not added")
  endif()
endif()
