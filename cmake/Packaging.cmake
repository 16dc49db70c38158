# Where an installation puts things, and the Debian package (CPack DEB):
#   /usr/lib/silkbridge/       the service, silkbridge-convert, decoder,
#                              encoder, ffmpeg and the start script that
#                              links the tools into the working directory
#   /usr/bin/silkbridge-convert  a link to the command, which finds the
#                              tools beside its own file
#   /usr/lib/systemd/system/   silkbridge.service
#   /usr/share/doc/silkbridge/ README
# SILKBRIDGE_FFMPEG names the ffmpeg to ship (scripts/lean-ffmpeg.sh prints
# it). When that is Debian's own ffmpeg, the package links to it and depends
# on Debian's ffmpeg package instead of carrying a copy.

set(SILKBRIDGE_FFMPEG "" CACHE FILEPATH "The ffmpeg the service is served with, shipped in the package")
set(SILKBRIDGE_PROGRAM_DIR lib/silkbridge)

install(TARGETS silkbridge silkbridge-convert RUNTIME DESTINATION ${SILKBRIDGE_PROGRAM_DIR})
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${SILKBRIDGE_PROGRAM_DIR}/silkbridge-convert
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/silkbridge-convert\" SYMBOLIC)")
if(SILKBRIDGE_TOOLS)
  install(TARGETS decoder encoder RUNTIME DESTINATION ${SILKBRIDGE_PROGRAM_DIR})
endif()
install(PROGRAMS ${CMAKE_SOURCE_DIR}/deploy/silkbridge-start DESTINATION ${SILKBRIDGE_PROGRAM_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/deploy/debian/silkbridge.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/silkbridge RENAME README)

set(SILKBRIDGE_PACKAGE_DEPENDS "")
if(SILKBRIDGE_FFMPEG)
  file(REAL_PATH "${SILKBRIDGE_FFMPEG}" ffmpeg_file)
  execute_process(COMMAND dpkg-query --search "${ffmpeg_file}"
                  RESULT_VARIABLE ffmpeg_not_from_debian OUTPUT_QUIET ERROR_QUIET)
  if(ffmpeg_not_from_debian)
    install(PROGRAMS "${ffmpeg_file}" DESTINATION ${SILKBRIDGE_PROGRAM_DIR} RENAME ffmpeg)
  else()
    install(CODE "file(CREATE_LINK /usr/bin/ffmpeg
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SILKBRIDGE_PROGRAM_DIR}/ffmpeg\" SYMBOLIC)")
    set(SILKBRIDGE_PACKAGE_DEPENDS ffmpeg)
  endif()
endif()

# scripts/package.sh builds the shipped targets itself; installing need not
# build the tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME silkbridge)
set(CPACK_PACKAGE_VERSION ${SILKBRIDGE_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "silkbridge maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HTTP service converting voice recordings between SILK and MP3/PCM/WAV")
set(CPACK_PACKAGE_DESCRIPTION
  "POST a JSON object with a base64 file to /silkto or /tosilk on port 9098 and get the converted file back. Ships its own SILK decoder and encoder and an ffmpeg to drive, a systemd unit (silkbridge.service) that runs the service as a dynamic user, and silkbridge-convert, a command that converts files and folders (a chat export's voice messages to MP3) on every core without the service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${SILKBRIDGE_PACKAGE_DEPENDS}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/deploy/debian/postinst
  ${CMAKE_SOURCE_DIR}/deploy/debian/prerm
  ${CMAKE_SOURCE_DIR}/deploy/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
