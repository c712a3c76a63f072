# Manual pages, the package's documents, and the Debian package that tools/package.sh
# makes with `cpack -G DEB` from a build configured for the prefix /usr.

set(PIXVANE_PACKAGE_FILES ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${PIXVANE_PACKAGE_FILES})

# pixvane-convert's manual page is made from its --help and --version, so it always tells
# what the program does; the window program takes no options, and its short page is
# written. Both are installed compressed, without a time stamp (gzip -n), as Debian wants.
find_program(HELP2MAN help2man)
add_custom_command(OUTPUT ${PIXVANE_PACKAGE_FILES}/pixvane.1.gz
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/packaging/pixvane.1
            ${PIXVANE_PACKAGE_FILES}/pixvane.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/pixvane.1
    VERBATIM)
add_custom_command(OUTPUT ${PIXVANE_PACKAGE_FILES}/pixvane-thumbnailer.1.gz
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/packaging/pixvane-thumbnailer.1
            ${PIXVANE_PACKAGE_FILES}/pixvane-thumbnailer.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/pixvane-thumbnailer.1
    VERBATIM)
set(PIXVANE_MANUALS ${PIXVANE_PACKAGE_FILES}/pixvane.1.gz ${PIXVANE_PACKAGE_FILES}/pixvane-thumbnailer.1.gz)
if(HELP2MAN)
    # A sanitizer build's leak report at the end of --help would fail the step.
    add_custom_command(OUTPUT ${PIXVANE_PACKAGE_FILES}/pixvane-convert.1.gz
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${HELP2MAN} --no-info
                "--name=convert HEIC, HEIF and AVIF photos to JPEG, PNG or PDF"
                --include=${CMAKE_SOURCE_DIR}/packaging/pixvane-convert.h2m
                --output=${PIXVANE_PACKAGE_FILES}/pixvane-convert.1 $<TARGET_FILE:pixvane-convert>
        COMMAND gzip -9nf ${PIXVANE_PACKAGE_FILES}/pixvane-convert.1
        DEPENDS pixvane-convert ${CMAKE_SOURCE_DIR}/packaging/pixvane-convert.h2m
        VERBATIM)
    list(APPEND PIXVANE_MANUALS ${PIXVANE_PACKAGE_FILES}/pixvane-convert.1.gz)
else()
    message(STATUS "help2man not found: pixvane-convert gets no manual page (tools/install-deps.sh installs it)")
endif()

# Debian's changelog of a package made here, with the version and date above.
execute_process(COMMAND date -u -R -d ${PIXVANE_RELEASE_DATE} OUTPUT_VARIABLE PIXVANE_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${PIXVANE_PACKAGE_FILES}/changelog @ONLY)
add_custom_command(OUTPUT ${PIXVANE_PACKAGE_FILES}/changelog.gz
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${PIXVANE_PACKAGE_FILES}/changelog ${PIXVANE_PACKAGE_FILES}/changelog.gz
    DEPENDS ${PIXVANE_PACKAGE_FILES}/changelog
    VERBATIM)
add_custom_target(pixvane_documents ALL DEPENDS ${PIXVANE_MANUALS} ${PIXVANE_PACKAGE_FILES}/changelog.gz)

install(FILES ${PIXVANE_MANUALS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${PIXVANE_PACKAGE_FILES}/changelog.gz
        DESTINATION ${PIXVANE_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pixvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # pixvane_<version>_<architecture>.deb
set(CPACK_PACKAGE_CONTACT "Pixvane developers <developers@pixvane.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert HEIC, HEIF and AVIF photos to JPEG, PNG, WebP, AVIF or PDF")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Pixvane converts the HEIC photos that phones save, and HEIF and AVIF photos,
into JPEG, PNG, WebP or AVIF files, one PDF holding all photos or one PDF per
photo. It converts one photo with a preview or many at once from an editable
list, from the file manager's right-click menu, and from a terminal or a script
with pixvane-convert, which can also watch a folder. It also gives the file
managers thumbnails of these photos.")
# The libraries come from dpkg-shlibdeps (libheif, which the decoder library opens at run
# time, through the libavcodec module, which links it); added are dav1d, which the decoder
# library opens at run time for AVIF photos, and the fonts of the skin, which it cannot
# see: the "Tahoma" face and the glyphs of the Chinese and Japanese texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libdav1d6, fonts-wine, fonts-noto-cjk")
# Nautilus loads the right-click actions' extension only through nautilus-python; Caja
# through caja-python.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-nautilus")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-caja")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
