# FKEYLABL.COM from the label maker core's own sources.
add_dos_com(fkeylabel_com FKEYLABL ${KIT_DOS_OUT} ${KIT_DOS_DIR}/com.ld
            ${KIT_DOS_RUNTIME} ${KIT_DOS_DIR}/break_isr.S ${KIT_DOS_DIR}/fkeylabel_platform.cpp
            ${KIT_DOS_DIR}/fkeylabel_main.cpp ${KIT_LABEL_CORE})
