#pragma once

// What a step of the dialogue left behind: either the dialogue goes on, or the
// program has been stopped and its message is already on the screen.
enum class Step : bool { go_on, stopped };
