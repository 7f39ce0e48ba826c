# The packages, included by the top-level CMakeLists.txt. Windows: cpack -G
# ZIP, one folder zev-viewer-VERSION/ with the two programs, LICENSE.txt and
# README.txt (CRLF, for Notepad). Native: cmake
# --install puts zevconv in bin/, its manual page in share/man/man1/ and the
# copyright, changelog and licence in share/doc/zevconv/; cpack -G TGZ and
# -G DEB package that. scripts/package.sh makes them all.
set(ZEV_MAINTAINER "ZEV and TGA Viewer maintainers <maintainers@zev-viewer.org>"
    CACHE STRING "Name and address in the DEB's Maintainer field and its changelog")
if(WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/docs/README-windows.txt.in ${PROJECT_BINARY_DIR}/package/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/package/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  # zlib's licence beside ours: both programs hold zlib, linked statically.
  configure_file(${PROJECT_SOURCE_DIR}/docs/LICENSE-zlib ${PROJECT_BINARY_DIR}/package/LICENSE-zlib.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/package/README.txt ${PROJECT_BINARY_DIR}/package/LICENSE.txt
                ${PROJECT_BINARY_DIR}/package/LICENSE-zlib.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME zev-viewer)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME zev-viewer-${PROJECT_VERSION})
else()
  include(GNUInstallDirs)
  # Debian wants the manual page and the changelog compressed, without a
  # time stamp in the gzip header (gzip -n), at the highest level.
  find_program(GZIP_PROGRAM gzip REQUIRED)
  configure_file(${PROJECT_SOURCE_DIR}/tools/debian/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/package/zevconv.1.gz ${PROJECT_BINARY_DIR}/package/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_SOURCE_DIR}/tools/zevconv.1 > ${PROJECT_BINARY_DIR}/package/zevconv.1.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_BINARY_DIR}/package/changelog > ${PROJECT_BINARY_DIR}/package/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/zevconv.1 ${PROJECT_BINARY_DIR}/package/changelog
    VERBATIM)
  add_custom_target(compressed_docs ALL
    DEPENDS ${PROJECT_BINARY_DIR}/package/zevconv.1.gz ${PROJECT_BINARY_DIR}/package/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/package/zevconv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/debian/copyright ${PROJECT_BINARY_DIR}/package/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zevconv)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zevconv)
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_NAME zevconv)
endif()
set(CPACK_PACKAGE_VENDOR "ZEV and TGA Viewer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert images between ZEV, TGA and PNG files")
set(CPACK_PACKAGE_CONTACT "${ZEV_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The summary above is the synopsis line; this is the extended description.
set(CPACK_PACKAGE_DESCRIPTION "zevconv loads an image from a ZEV file (a five-byte header, then raw pixels
at 8, 24 or 32 bits) or a TGA file of any common kind (true-colour at 15, 16,
24 or 32 bits, grey at 8 or grey and alpha at 16, colour-mapped; raw or
run-length encoded, any origin) and writes it as ZEV at 8, 24 or 32 bits or
as TGA at 8 (grey), 24 or 32 bits, raw or run-length encoded; it reads and
writes PNG files too (every colour type and bit depth read, grey, RGB and
RGBA written). Its batch form
converts many files at once on every processor. A save never destroys the
file it replaces.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
