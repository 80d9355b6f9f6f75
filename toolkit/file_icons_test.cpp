// Icons and type names by name alone, from the desktop's icon theme and
// content types; the paths named here do not exist.
#include "toolkit/file_icons.h"

#include <clocale>
#include <string>

#include "toolkit/list_test_support.h"

namespace ui = plat::ui;

namespace {

class FileIcons : public ListTest {};

TEST_F(FileIcons, NamesGiveTheDesktopsTypeAndIconsWithoutTheFile) {
    std::string messages = std::setlocale(LC_MESSAGES, nullptr);
    bool chinese = messages.rfind("zh_CN", 0) == 0;
    struct Case {
        const char16_t* path;
        bool folder;
        const char16_t* name;
        const char16_t* type;  // in zh_CN
    };
    const Case cases[] = {
        {u"C:\\docs\\a.txt", false, u"a.txt", u"纯文本文档"},
        {u"/home/u/Report.PDF", false, u"Report.PDF", u"PDF 文档"},
        {u"C:\\docs\\照片", true, u"照片", u"文件夹"},
        {u"C:\\docs\\archive.tar.gz", true, u"archive.tar.gz", u"文件夹"},  // a folder is a folder
        {u"C:\\docs\\data.qqz7", false, u"data.qqz7", u"QQZ7 文件"},
        {u"C:\\", true, u"C:\\", u"文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::narrow(c.path));
        t_fileTypeInfo info = fileTypeInfo(c.path, c.folder);
        EXPECT_EQ(info.displayName, c.name);
        if (chinese) EXPECT_EQ(info.typeName, c.type);
        EXPECT_FALSE(info.typeName.empty());
        ASSERT_NE(info.smallIcon, nullptr);
        ASSERT_NE(info.largeIcon, nullptr);
        EXPECT_EQ(info.smallIcon->size(), (ui::Size{16, 16}));
        EXPECT_EQ(info.largeIcon->size(), (ui::Size{32, 32}));
    }
    // The same type shares its pictures; another type has its own.
    EXPECT_EQ(fileTypeInfo(u"b.txt", false).smallIcon, fileTypeInfo(u"a.txt", false).smallIcon);
    EXPECT_NE(fileTypeInfo(u"a.txt", false).largeIcon, fileTypeInfo(u"a", true).largeIcon);
    EXPECT_EQ(themeIcon("no-such-icon-in-any-theme", 16), nullptr);
}

}  // namespace
