// FKEYLABL.COM: the label maker's DOS entry. The core runs the whole
// dialogue; this gives it the BIOS screen, keyboard and printers, and keeps
// DOS from ending the program on Ctrl-Break or Ctrl-C meanwhile.
#include "labelmaker/fkeylabel.h"
#include "platform/dos/fkeylabel_platform.h"

extern "C" int dos_main() {
    const BreakGuard guard;
    BiosScreen screen;
    BiosKeyboard keyboard;
    BiosPrinters printers;
    return fkeylabel_main(screen, keyboard, printers);
}
