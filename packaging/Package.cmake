# The three Debian packages, built by cpack (scripts/package): port-tester from the `tool`
# component, port-test-server from the `server` component and port-test from the `terminal`
# component. Their version is the project's.
set(maintainer "Olvarix Port Tester team <port-tester@olvarix.example>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR Olvarix)
set(CPACK_PACKAGE_CONTACT ${maintainer})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${maintainer})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool server terminal)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME port-tester)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "tells whether UDP ports on this machine can be reached from the internet
Port Tester is a small desktop tool: type up to four UDP port numbers and press
Go. It listens on each port and asks the Olvarix test server to send a ping
datagram to each of them; a port whose datagram arrives has passed.")
# The two links hand their address to xdg-open; without it a press on them opens nothing.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS xdg-utils)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME port-test-server)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "test server for Port Tester: answers TCP ping requests with UDP datagrams
port-test-server reads Port Tester's ping requests on TCP port 8585 and sends
each one UDP ping datagram back to the address the connection came from, and
to no other address. It limits requests, connections and runs per address.
The package ships a systemd unit, port-test-server.service, that reads its
settings from /etc/port-test-server.conf, and neither enables nor starts it.")
# /etc/port-test-server.conf is the admin's to edit: an upgrade keeps their changes.
set(server_conffiles ${CMAKE_CURRENT_BINARY_DIR}/port-test-server-control/conffiles)
file(WRITE ${server_conffiles} "/etc/port-test-server.conf\n")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${server_conffiles})
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# A package of its own, not a part of port-tester: port-tester needs Qt and a display, and this
# is for the machines that have neither.
set(CPACK_DEBIAN_TERMINAL_PACKAGE_NAME port-test)
set(CPACK_COMPONENT_TERMINAL_DESCRIPTION
    "tells from a terminal whether UDP ports here can be reached from the internet
port-test makes Port Tester's test without a desktop: it listens on each UDP
port named on its command line and asks the Olvarix test server to send a ping
datagram to each of them; a port whose datagram arrives has passed. It prints
a line per port, or one JSON object for scripts, or one status line with
performance data for monitoring, and exits with 0, 1, 2 or 3 as monitoring
plugins do.")

# Every Debian package carries its copyright and its changelog in its own documentation folder.
foreach(component tool server terminal)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    set(changelog ${CMAKE_CURRENT_BINARY_DIR}/${package}/changelog)
    configure_file(changelog.in ${changelog} @ONLY)
    add_custom_command(OUTPUT ${changelog}.gz
        COMMAND ${GZIP} -9nkf ${changelog}
        DEPENDS ${changelog}
        VERBATIM)
    add_custom_target(${package}_changelog ALL DEPENDS ${changelog}.gz)
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    install(FILES copyright ${changelog}.gz DESTINATION ${doc_dir} COMPONENT ${component})
endforeach()

include(CPack)
