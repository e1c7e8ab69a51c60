# Fills in the kit's text templates: the man pages (docs/*.1.in) and the DOS
# disk's READ.ME (packaging/READ.ME.in). Included at configure time, for the
# build tree, and again by the install, for the prefix it installs to:
#   KIT_SOURCE_DIR   the top of the source tree
#   KIT_VERSION      the kit's version (project VERSION)
#   KIT_EXAMPLES_DIR where the examples are installed (a full path)
#   KIT_MAN_OUT      the directory the man pages are written to
# The READ.ME is written only when KIT_README_OUT names its file.
file(GLOB kit_man_templates ${KIT_SOURCE_DIR}/docs/*.1.in)
foreach(template ${kit_man_templates})
  get_filename_component(page ${template} NAME_WLE)
  configure_file(${template} ${KIT_MAN_OUT}/${page} @ONLY)
endforeach()
if(KIT_README_OUT)
  configure_file(${KIT_SOURCE_DIR}/packaging/READ.ME.in ${KIT_README_OUT} @ONLY)
endif()
