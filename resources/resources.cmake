# What an install puts on the desktop: the menu entry, the AppStream record
# and the icon in every size a panel or menu asks for. The PNGs are drawn from
# the page's own picture at build time. The executable carries them all
# (`kitepost --install` writes them out) and the Debian package ships the same
# files under /usr/share.
find_program(KP_RSVG_CONVERT rsvg-convert REQUIRED)  # librsvg2-bin
set(KP_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(KP_ICON_SVG ${CMAKE_SOURCE_DIR}/page/mascot.svg)

# The AppStream id is a reversed domain: the site's, or the reserved example
# domain for a build that names none.
set(kp_domain example.org)
if(KITEPOST_SITE)
  set(kp_domain ${KITEPOST_SITE})
endif()
string(TOLOWER "${kp_domain}" kp_domain)
string(REPLACE "-" "_" kp_domain "${kp_domain}")
string(REPLACE "." ";" kp_labels "${kp_domain}")
list(REVERSE kp_labels)
list(JOIN kp_labels "." KP_APPSTREAM_ID)
string(APPEND KP_APPSTREAM_ID ".kitepost")

set(KP_METAINFO_SITE "")
if(KITEPOST_SITE)
  set(KP_METAINFO_SITE "  <url type=\"homepage\">https://${KITEPOST_SITE}/</url>\n  <screenshots>\n")
  set(kp_default " type=\"default\"")
  # The README's pictures, as the site publishes them beside it.
  foreach(shot "desktop-rooms|The room list" "desktop-conversation|A conversation"
               "desktop-chat-windows|The main window with two chat windows" "page-settings|The settings")
    string(REPLACE "|" ";" shot "${shot}")
    list(GET shot 0 picture)
    list(GET shot 1 caption)
    string(APPEND KP_METAINFO_SITE "    <screenshot${kp_default}>\n      <caption>${caption}</caption>\n"
                                   "      <image>https://${KITEPOST_SITE}/docs/${picture}.png</image>\n    </screenshot>\n")
    set(kp_default "")
  endforeach()
  string(APPEND KP_METAINFO_SITE "  </screenshots>\n")
endif()
# The day of the build (SOURCE_DATE_EPOCH when set, for reproducible packages).
string(TIMESTAMP KP_RELEASE_DATE "%Y-%m-%d" UTC)
set(KP_METAINFO ${CMAKE_BINARY_DIR}/resources/kitepost.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/resources/kitepost.metainfo.xml.in ${KP_METAINFO} @ONLY)
set(KP_DESKTOP_ENTRY ${CMAKE_SOURCE_DIR}/resources/kitepost.desktop)

set(kp_icon_embeds)
foreach(size ${KP_ICON_SIZES})
  set(png ${CMAKE_BINARY_DIR}/resources/icons/${size}x${size}/kitepost.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources/icons/${size}x${size}
    COMMAND ${KP_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${KP_ICON_SVG}
    DEPENDS ${KP_ICON_SVG} COMMENT "Drawing the ${size} px icon" VERBATIM)
  list(APPEND kp_icon_embeds icon_${size}_png ${png})
endforeach()

kp_embed(kp_install_files
  desktop_entry ${KP_DESKTOP_ENTRY}
  metainfo_xml ${KP_METAINFO}
  ${kp_icon_embeds})
