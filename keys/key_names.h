#pragma once
#include <cstdint>

#include "keys/key_codes.h"

// The named keys of the macro file language, spelled as the listing shows
// them. The parser matches a name against these without regard to case;
// the listing prints them. One table for both keeps the two in step.
struct KeyWord {
    uint16_t key;
    const char* name;
};

// Names that stand alone, tried in this order.
inline constexpr KeyWord plain_key_words[] = {
    {key_tab, "Tab"},     {key_return, "Return"}, {key_esc, "Esc"},   {key_backspace, "Backspace"},
    {key_home, "Home"},   {key_up, "Up"},         {key_pgup, "Pgup"}, {key_left, "Left"},
    {key_right, "Right"}, {key_end, "End"},       {key_down, "Down"}, {key_pgdn, "PgDn"},
    {key_ins, "Ins"},     {key_del, "Del"},
};

// Names after "^", tried in this order.
inline constexpr KeyWord ctrl_key_words[] = {
    {key_ctrl_prtsc, "PrtSc"}, {key_ctrl_left, "Left"},           {key_ctrl_right, "Right"},
    {key_ctrl_end, "End"},     {key_ctrl_pgdn, "PgDn"},           {key_ctrl_home, "Home"},
    {key_ctrl_pgup, "PgUp"},   {key_ctrl_backspace, "Backspace"},
};
