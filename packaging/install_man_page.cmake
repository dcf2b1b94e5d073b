# SPDX-License-Identifier: GPL-3.0-or-later
# Run by "cmake --install" (and CPack) for one man page: fills in the paths
# under the prefix being installed to and installs the page compressed.
# Expects vestrel_page_in, vestrel_page_dir, vestrel_gzip, vestrel_man_dir,
# vestrel_doc_dir, VESTREL_RELEASE_DATE and PROJECT_VERSION.
if(IS_ABSOLUTE "${vestrel_doc_dir}")
  set(VESTREL_DOC_DIR "${vestrel_doc_dir}")
else()
  set(VESTREL_DOC_DIR "${CMAKE_INSTALL_PREFIX}/${vestrel_doc_dir}")
endif()
get_filename_component(vestrel_page_name "${vestrel_page_in}" NAME_WE)
# A folder of this install's own: two installs at once (the tests install
# into a folder while CPack stages the package) would otherwise write and
# read the same page.
string(RANDOM LENGTH 16 vestrel_install_id)
set(vestrel_page "${vestrel_page_dir}/install-${vestrel_install_id}/${vestrel_page_name}.1")
configure_file("${vestrel_page_in}" "${vestrel_page}" @ONLY)
execute_process(COMMAND "${vestrel_gzip}" -9nf -k "${vestrel_page}" COMMAND_ERROR_IS_FATAL ANY)
if(IS_ABSOLUTE "${vestrel_man_dir}")
  set(vestrel_man_dest "${vestrel_man_dir}/man1")
else()
  set(vestrel_man_dest "${CMAKE_INSTALL_PREFIX}/${vestrel_man_dir}/man1")
endif()
file(INSTALL DESTINATION "${vestrel_man_dest}" TYPE FILE FILES "${vestrel_page}.gz")
get_filename_component(vestrel_page_folder "${vestrel_page}" DIRECTORY)
file(REMOVE_RECURSE "${vestrel_page_folder}")
