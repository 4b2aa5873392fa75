# What `cmake --install build --prefix PREFIX` puts in place, and the
# Debian package that `cpack --config build/CPackConfig.cmake` makes of the
# same files:
#   PREFIX/bin/zorbel                  the host command (machine/launcher)
#   PREFIX/share/zorbel/delivery/      the delivery diskette, drive A:
#   PREFIX/share/zorbel/system/        the system drive Z: with COMMAND.COM
#   PREFIX/share/man/man1/zorbel.1     the host command's manual page
# The programs install themselves (zorbel_program), the diskette's text
# files with their copy rule (delivery/), the launcher and its page in
# machine/launcher; here the compiled system definitions and the package.
install(FILES ${ZORBEL_DELIVERY_DIR}/etc/sysdefs ${ZORBEL_DELIVERY_DIR}/etc/sysdefs.eng
  ${ZORBEL_DELIVERY_DIR}/etc/sysdefs.ger DESTINATION ${ZORBEL_INSTALL_SHARE_DIR}/delivery/etc)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorbel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zorbel Software GmbH")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Unix-style command environment for MS-DOS, on a PC of its own")
set(CPACK_PACKAGE_DESCRIPTION "Zorbel is a Unix-style command environment for MS-DOS: the interpreter zorbel \
(a strict, reduced Korn-style language with two line editors, a history, local mail and login), the condition \
evaluator test, the message compiler quolm, an installer and the companion utilities. It runs on a hosted PC \
that gives every program the DOS services, the 80 x 25 text screen and the keyboard. The command zorbel \
installs the system onto a personal drive at its first start and maps host directories as further drives.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zorbel Software GmbH <kundendienst@zorbel.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's programs without their debugging information.
set(CPACK_STRIP_FILES ON)
# The launcher's libraries; the programs of the system are linked statically
# or, in a sanitizer build, against the sanitizers' run times.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
