# The manual pages, compressed as man expects them. The server's page is made from the built
# program's own --help and --version, so its list of flags cannot drift from the program's; the
# sections --help cannot give (exit status, signals, files) come from port-test-server.h2m.
find_program(HELP2MAN help2man REQUIRED)

set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
set(server_page ${man_dir}/port-test-server.1)
set(tool_page ${man_dir}/port-tester.1)
add_custom_command(
    OUTPUT ${server_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${HELP2MAN} --no-info --section=1
            --include=${CMAKE_CURRENT_SOURCE_DIR}/port-test-server.h2m --output=${server_page}
            $<TARGET_FILE:port-test-server>
    COMMAND ${GZIP} -9nf ${server_page}
    DEPENDS port-test-server port-test-server.h2m
    COMMENT "Writing the manual page of port-test-server from its --help"
    VERBATIM)
add_custom_command(
    OUTPUT ${tool_page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/port-tester.1 ${tool_page}
    COMMAND ${GZIP} -9nf ${tool_page}
    DEPENDS port-tester.1
    VERBATIM)
add_custom_target(man_pages ALL DEPENDS ${server_page}.gz ${tool_page}.gz)

# port-test's page comes from its --help too, like the server's. Its --help ends with the exit
# status for a terminal, which help2man would keep as a subsection of OPTIONS; the page has a
# section of its own for it, so the subsection goes.
find_program(SED sed REQUIRED)
set(terminal_page ${man_dir}/port-test.1)
add_custom_command(
    OUTPUT ${terminal_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${HELP2MAN} --no-info --section=1
            --include=${CMAKE_CURRENT_SOURCE_DIR}/port-test.h2m --output=${terminal_page}
            $<TARGET_FILE:port-test>
    COMMAND ${SED} -i "/^\\.SS \"Exit status:\"/,/^\\.SH/{/^\\.SH/!d}" ${terminal_page}
    COMMAND ${GZIP} -9nf ${terminal_page}
    DEPENDS port-test port-test.h2m
    COMMENT "Writing the manual page of port-test from its --help"
    VERBATIM)
add_custom_target(terminal_man_page ALL DEPENDS ${terminal_page}.gz)

install(FILES ${tool_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES ${server_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
install(FILES ${terminal_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT terminal)
