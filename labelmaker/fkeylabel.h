#pragma once
#include <string_view>

#include "platform/keyboard.h"
#include "platform/printer.h"
#include "platform/screen.h"

// Runs the label maker from its directions screen to QUIT or a stop.
// Returns the exit status for the platform to end the program with.
[[nodiscard]] int fkeylabel_main(Screen& screen, Keyboard& keyboard, PrinterPorts& printers);

// The fixed screens, row by row from the top, as the program shows them.
inline constexpr std::string_view directions_screen[] = {
    /*  1 */ "               D I R E C T I O N S",
    /*  2 */ "",
    /*  3 */ "",
    /*  4 */ "",
    /*  5 */ "THIS PROGRAM WILL PRINT A FUNCTION KEY LABEL TO USER SPECIFICATIONS.",
    /*  6 */ "",
    /*  7 */ "THE FIRST LABEL FOR EACH KEY WAS INTENDED TO INDICATE THE SHIFTED",
    /*  8 */ "",
    /*  9 */ "FUNCTION AND THE SECOND LABEL --THE UNSHIFTED FUNCTION.",
    /* 10 */ "",
    /* 11 */ "SIMPLY HITTING <RETURN> WILL LEAVE A LABEL BLANK.",
    /* 12 */ "",
    /* 13 */ "",
    /* 14 */ "THE ANSWER TO THE OPENING QUESTION WILL BE PRINTED AT THE BOTTOM",
    /* 15 */ "",
    /* 16 */ "OF THE OVERLAY AS THE NAME OF THE PROGRAM OVERLAY.",
    /* 17 */ "",
    /* 18 */ "",
    /* 19 */ "",
    /* 20 */ "(PRESS ANY KEY TO CONTINUE)",
};

inline constexpr std::string_view printer_prompt_screen[] = {
    /* 1 */ "IS YOUR PRINTER ON LINE AND YOUR PAPER READY?",
    /* 2 */ "",
    /* 3 */ "",
    /* 4 */ "PRESS ANY KEY TO BEGIN PRINTING YOUR LABEL.",
};

inline constexpr std::string_view menu_screen[] = {
    /*  1 */ "",
    /*  2 */ "",
    /*  3 */ "                              M E N U",
    /*  4 */ "",
    /*  5 */ "",
    /*  6 */ "               1.  PRINT ANOTHER OF THE SAME",
    /*  7 */ "",
    /*  8 */ "               2.  INPUT NEW LABELS",
    /*  9 */ "",
    /* 10 */ "               3.  QUIT",
    /* 11 */ "",
    /* 12 */ "",
    /* 13 */ "",
    /* 14 */ "",
    /* 15 */ "               (SELECT 1-3 TO CONTINUE)",
};
