// vel_templc: compiles a dialog or menu text into the binary form the
// window system reads (Templates.h); run by vel_embed_resources.
//
//   vel_templc dialog|menu INPUT OUTPUT
//
// A text with an error fails the build with "INPUT:line N: what".

#include "Templates.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vel_templc dialog|menu INPUT OUTPUT\n");
        return 2;
    }
    std::string kind = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", argv[2]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error, out;
    if (kind == "dialog")
        out = vel::gui::CompileDialogText(text, &error);
    else if (kind == "menu")
        out = vel::gui::CompileMenuText(text, &error);
    else {
        std::fprintf(stderr, "vel_templc: unknown kind '%s'\n", kind.c_str());
        return 2;
    }
    if (out.empty()) {
        std::fprintf(stderr, "%s:%s\n", argv[2], error.c_str());
        return 1;
    }
    std::ofstream o(argv[3], std::ios::binary | std::ios::trunc);
    o.write(out.data(), std::streamsize(out.size()));
    return o ? 0 : 1;
}
