// vorn on Linux: the portable loader with standard output, the file
// system and the vr daemon as its platform.
#include "loader/vorn.h"
#include "platform/host/console_stdout.h"
#include "platform/host/file_source.h"
#include "platform/host/resident_client.h"
#include "platform/host/vr_channel.h"

int main(int argc, char** argv) {
    StdoutConsole console;
    FileSource macro_file;
    SocketResident resident(vr_channel::socket_path());
    const int status = vorn_main(argc, argv, console, macro_file, resident);
    console.flush();
    return status;
}
