/* Turning backslashes of a path into slashes. */
#include "fixpath.h"

char *fixpath(char *path)
{
    if (path == nullptr)
        return nullptr;
    for (char *p = path; *p != '\0'; p++)
        if (*p == '\\')
            *p = '/';
    return path;
}
