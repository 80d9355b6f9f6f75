// Where the program is and the files it makes: its own path, paths beside
// it (the "image" folder), names for temporary files, and the read-only
// attribute. Paths are native ("C:\opt\pellomar\Pellomar"). UI thread.
#pragma once

#include "toolkit/error_chain.h"

// The program file's own path.
t_result ownPath(t_errorChain& chain, t_str& out);
// The folder of the program joined with up to two parts (as joinParts does):
// ("image", "RT_Face.bmp") gives "...\image\RT_Face.bmp".
t_result programRelativePath(t_errorChain& chain, t_str& out, std::u16string_view part1 = {},
                             std::u16string_view part2 = {});
t_result setReadOnly(const t_str& path, t_errorChain& chain, bool readOnly);
// A name in the temporary folder, prefix + three digits of a counter + three
// of the clock + "." + extension, at which nothing exists yet (not even a
// dangling link). No file is made: the caller creates it exclusively, as
// another process may take the name in between.
t_result temporaryFileName(t_errorChain& chain, t_str& out, std::u16string_view prefix,
                           std::u16string_view extension = {});
