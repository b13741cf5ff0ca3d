// rewrite <in.dcm> <out.dcm>: prints the Patient's Name of a DICOM object and writes the object
// in implicit VR little endian.
#include <cstdio>
#include <zarnel/zarnel.h>

int main(int argc, char **argv)
{
    S_AppData app;
    init_AppData(&app, "rewrite", "1.0", nullptr);
    app.log = log_start(&app, nullptr, "rewrite 1.0", 0x10, 0, argc, argv);  // errors and stamps on stderr
    native_LibraryInit(&app, nullptr);  // codecs for the pixels: the native syntaxes and PNG
    png_LibraryInit(&app, nullptr);
    DicomIOObject io;
    init_IOObject(&io);
    int status = 1;
    if (argc == 3 && InitTagDef(&app, 0) == 0 && DO_importObjectFromFile(&app, argv[1], &io) == 0) {
        DicomElement name{};  // (0010,0010) Patient's Name
        name.Tag1 = 0x0010;
        name.Tag2 = 0x0010;
        if (DO_searchForElement(io.O, &name) == 0)
            std::printf("Patient's Name: %.*s\n", (int)name.ValueLength, (char *)name.PValueField);
        D_Free(&name);
        io.ObjectTransferSyntax = TS_ImplicitVRLittleEndian;
        status = DO_copyObjectToFile(&app, &io, argv[2]) == 0 ? 0 : 1;
    }
    DO_closeObject(&io);
    DoneTagDef(&app);
    done_AppData(&app);
    return status;
}
