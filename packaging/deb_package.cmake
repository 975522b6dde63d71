# The .deb: made by cpack from the install, its dependencies computed from the binaries.

# The postinst writes each machine default that the store does not hold yet.
file(STRINGS ${MACHINE_DEFAULTS} default_lines REGEX "^[^#]")
set(GIFLOOM_FIRST_VALUES "")
foreach(line IN LISTS default_lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4 OR line MATCHES "'")
        message(FATAL_ERROR "machine_defaults.tsv: not four fields without quotes: ${line}")
    endif()
    list(JOIN fields "' '" quoted)
    string(APPEND GIFLOOM_FIRST_VALUES "    set_if_absent '${quoted}'\n")
endforeach()

set(MACHINE_REGISTRY_DIR ${LUMICRATE_MACHINE_REGISTRY_DIR})
set(BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(DATADIR ${CMAKE_INSTALL_FULL_DATADIR})
configure_file(debian/postinst.in debian/postinst @ONLY)
configure_file(debian/postrm.in debian/postrm @ONLY)
configure_file(debian/changelog.in debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
            > ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
add_custom_target(deb_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
install(FILES debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${GIFLOOM_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gifloom)
set(CPACK_PACKAGE_VERSION ${GIFLOOM_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "Lumicrate packaging <packaging@lumicrate.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "animated GIF maker and the Lumicrate settings reset")
# cpack puts the summary first and indents these lines itself; "." separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Gifloom makes animated GIF files out of still pictures in a window: the
pictures are ordered in a list, sized by one rule and played before saving.
It also divides an animated GIF into its pages and a burst picture into its
shots. gifloom-cli does the same work from the command line, cuts any picture
into a grid of equal tiles, and makes GIFs of video clips too, decoded through
the FFmpeg libraries (libavformat, libavcodec, libswscale), which the package
depends on.
.
Lumireset puts the Lumicrate settings back to their defaults, and lumireg
reads and writes the settings store.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages (libvips, libavformat, libavcodec, libswscale, ...) are named
# from the programs' own links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libvips's modules load these only when a HEIF, AVIF or JPEG XL picture is opened, so the
# programs' own links do not name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libheif1, libjxl0.7")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)
