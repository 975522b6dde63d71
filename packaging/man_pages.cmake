# Manual pages: scdoc sources in man/, turned into compressed roff at build time.
set(GIFLOOM_MAN_PAGES gifloom gifloom-cli lumireset lumireg)
find_program(SCDOC scdoc)
find_program(GZIP gzip)
if(NOT SCDOC OR NOT GZIP)
    message(WARNING "scdoc or gzip not found (scripts/install-deps.sh installs them): "
                    "no manual pages are built or installed")
    return()
endif()

set(pages)
foreach(page IN LISTS GIFLOOM_MAN_PAGES)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1.scd)
    set(roff ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1)
    # gzip -n keeps the name and time out, so the same source gives the same bytes.
    add_custom_command(OUTPUT ${roff}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND ${SCDOC} < ${source} > ${roff}
        COMMAND ${GZIP} -9nf ${roff}
        DEPENDS ${source}
        COMMENT "Manual page ${page}(1)")
    list(APPEND pages ${roff}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${pages})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
