# Run by CPack on each package it made: CPack counts a symbolic link as the file it points
# to, so a link to a program adds the program's size again to Installed-Size.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/installed_size.sh" "${deb}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
