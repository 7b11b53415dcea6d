// The settings against the real registry: each test has a key of its own
// below HKEY_CURRENT_USER (tests run in parallel in one registry), written
// with raw values where the case needs a type the program never writes.

#include "app/win32/registry_settings.h"
#include "app/settings_values.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

class RegistrySettingsTest : public ::testing::Test {
protected:
    // The key path joins the test's name and the process id, e.g. "SOFTWARE\\Tarnwell
    // tests\\TheKeyIsTheUsersOwn-1234". path_ must be declared before backend_, because members
    // are built in declaration order and backend_ is built from path_.
    RegistrySettingsTest()
        : path_("SOFTWARE\\Tarnwell tests\\" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(GetCurrentProcessId())),
          backend_(path_)
    {
        // A key left behind by an earlier run that was killed before its destructor ran is deleted
        // first. Each test therefore starts with no key at all, which the KeyExists checks rely
        // on; a failed delete of a missing key is ignored.
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }
    // Deleting again at the end keeps HKEY_CURRENT_USER free of test keys; the result is ignored.
    ~RegistrySettingsTest() override { RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str()); }

    // Stores a value of any type and bytes in the test's key, creating it.
    void SetRaw(const std::string& name, DWORD type, const std::string& bytes)
    {
        HKEY key = nullptr;
        // ASSERT_EQ in a void helper returns only from SetRaw, not from the test; the test goes on
        // and reports the failure.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // The result is kept so the key is closed before the assertion, which would otherwise
        // return early with the handle still open.
        const LONG set = RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
        ASSERT_EQ(set, ERROR_SUCCESS);
    }
    void SetNumber(const std::string& name, std::uint32_t value)
    {
        // The number's bytes are taken in memory order, little-endian on Windows, which is how
        // REG_DWORD data is laid out.
        SetRaw(name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value));
    }

    struct RawValue {
        DWORD type;
        std::string bytes;
    };
    // A value as the registry holds it, or nothing when it is missing.
    std::optional<RawValue> GetRaw(const std::string& name)
    {
        HKEY key = nullptr;
        // A missing key and a missing value both give nullopt, so callers cannot tell them apart.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0;
        DWORD size = 0;
        std::optional<RawValue> value;
        // The first query passes no buffer and only learns the type and size; the second fills a
        // string of that size.
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::string bytes(size, '\0');
            if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) ==
                ERROR_SUCCESS)
                value = RawValue{type, bytes.substr(0, size)};
        }
        RegCloseKey(key);
        return value;
    }

    // Dword(1) + Dword(0) makes eight bytes, used for the cases whose data is too large for a
    // number.
    static std::string Dword(std::uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

    std::string path_;
    RegistrySettingsBackend backend_;
};

// What reading one value gives: its result or the error's text.
template <typename Read>
std::string Outcome(Read read)
{
    // Only SettingsError becomes text; any other exception reaches gtest and fails the test.
    try {
        return read();
    } catch (const SettingsError& e) {
        return std::string("error: ") + e.what();
    }
}

// A value stored with a type and bytes, and what reading it gives.
struct StoredValueCase {
    const char* what;
    DWORD type;
    std::string bytes;
    std::string expected;
};

TEST_F(RegistrySettingsTest, NumbersAreCheckedForTypeAndSize)
{
    // In these cases the size decides the message. Four bytes or fewer of a wrong type give
    // "Invalid data type". More than four bytes of any type, a 64-bit number included, give
    // "Failed to get data".
    const StoredValueCase cases[] = {
        {"a number", REG_DWORD, Dword(7), "7"},
        {"the largest number", REG_DWORD, Dword(0xFFFFFFFFu), "4294967295"},
        {"a short text read as a number", REG_SZ, std::string("1\0", 2), "error: Invalid data type for 'BLEND'"},
        {"four bytes of another type", REG_BINARY, Dword(1), "error: Invalid data type for 'BLEND'"},
        {"a text that does not fit", REG_SZ, std::string("12345678\0", 9), "error: Failed to get data for 'BLEND'"},
        {"a 64-bit number", REG_QWORD, Dword(1) + Dword(0), "error: Failed to get data for 'BLEND'"},
        {"a number with eight bytes of data", REG_DWORD, Dword(1) + Dword(0), "error: Failed to get data for 'BLEND'"},
    };
    // Every case overwrites the same BLEND value and opens a fresh reader, so no case depends on
    // an earlier one's reader.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetRaw("BLEND", c.type, c.bytes);
        EXPECT_EQ(Outcome([&] { return std::to_string(backend_.OpenForReading()->ReadNumber("BLEND")); }),
                  c.expected);
    }
}

TEST_F(RegistrySettingsTest, MissingNumberAndMissingKeyFailToGet)
{
    // The reader is opened anew on each call, so the second read sees the key that SetNumber
    // creates.
    const auto read = [&] { return std::to_string(backend_.OpenForReading()->ReadNumber("BACKUPS")); };
    EXPECT_FALSE(backend_.KeyExists());
    EXPECT_EQ(Outcome(read), "error: Failed to get data for 'BACKUPS'");
    // Writing another value creates the key. The second read then checks a missing value inside an
    // existing key, and it must give the same error as a missing key.
    SetNumber("BLEND", 1);
    EXPECT_TRUE(backend_.KeyExists());
    EXPECT_EQ(Outcome(read), "error: Failed to get data for 'BACKUPS'");
}

TEST_F(RegistrySettingsTest, TextsAreReturnedAsStored)
{
    // REG_EXPAND_SZ is returned unexpanded, reading stops at the first zero, and a text stored
    // without a terminating zero still comes back whole.
    const StoredValueCase cases[] = {
        {"a folder", REG_SZ, std::string("C:\\OFP\\AddOns\0", 14), "C:\\OFP\\AddOns"},
        {"an unexpanded reference", REG_EXPAND_SZ, std::string("%USERPROFILE%\\AddOns\0", 21),
         "%USERPROFILE%\\AddOns"},
        {"up to the first zero", REG_SZ, std::string("C:\\a\0C:\\b\0", 10), "C:\\a"},
        {"without its terminating zero", REG_SZ, "C:\\OFP", "C:\\OFP"},
        {"a number", REG_DWORD, Dword(1), "error: Invalid data type for 'ADDONSFOLDER'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetRaw("ADDONSFOLDER", c.type, c.bytes);
        EXPECT_EQ(Outcome([&] { return ReadAddonsFolder(backend_); }), c.expected);
    }
}

TEST_F(RegistrySettingsTest, MissingOrEmptyAddonsFolderIsEmpty)
{
    // Unlike ReadNumber, ReadAddonsFolder turns a missing key, a missing value and zero bytes of
    // data into "" rather than an error.
    EXPECT_EQ(ReadAddonsFolder(backend_), "");  // no key at all
    SetNumber("BLEND", 0);
    EXPECT_EQ(ReadAddonsFolder(backend_), "");  // no value
    SetRaw("ADDONSFOLDER", REG_SZ, "");
    EXPECT_EQ(ReadAddonsFolder(backend_), "");  // no data
}

TEST_F(RegistrySettingsTest, FirstStartWritesTextsAndNumbersOfTheirOwnTypes)
{
    EXPECT_FALSE(backend_.KeyExists());
    WriteDefaultSettings(backend_);
    EXPECT_TRUE(backend_.KeyExists());

    // Texts are expected with exactly one terminating zero counted in their size, and numbers as
    // four-byte REG_DWORD values.
    const struct {
        const char* name;
        DWORD type;
        std::string bytes;
    } expected[] = {
        {"version", REG_SZ, std::string("0.9\0", 4)},
        {"Copyright", REG_SZ, std::string(kSettingsCopyright) + '\0'},
        {"BLEND", REG_DWORD, Dword(0)},
        {"BLENDVALUE", REG_DWORD, Dword(255)},
        {"COPYTOADDONS", REG_DWORD, Dword(0)},
        {"BACKUPS", REG_DWORD, Dword(1)},
        {"CONFIGTEXT", REG_DWORD, Dword(0)},
    };
    for (const auto& value : expected) {
        SCOPED_TRACE(value.name);
        const auto stored = GetRaw(value.name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->type, value.type);
        EXPECT_EQ(stored->bytes, value.bytes);
    }
    // A first start writes no ADDONSFOLDER value.
    EXPECT_FALSE(GetRaw("ADDONSFOLDER"));

    const StoredSettings stored = ReadStoredSettings(backend_);
    EXPECT_EQ(stored.blend, 0);
    EXPECT_EQ(stored.blendValue, 255);
    EXPECT_EQ(stored.copyToAddons, 0);
    EXPECT_EQ(stored.backups, 1);
}

TEST_F(RegistrySettingsTest, LoadingKeepsTheLowByteAndStopsAtTheFirstFailure)
{
    // Only the low byte of each number is kept: 257 gives 1, 0x1FF gives 255 and 0x100 gives 0.
    // The value 2 stays 2 and is not squeezed to a bool.
    SetNumber("BLEND", 257);
    SetNumber("BLENDVALUE", 0x1FF);
    SetNumber("COPYTOADDONS", 2);
    SetNumber("BACKUPS", 0x100);
    const StoredSettings stored = ReadStoredSettings(backend_);
    EXPECT_EQ(stored.blend, 1);
    EXPECT_EQ(stored.blendValue, 255);
    EXPECT_EQ(stored.copyToAddons, 2);
    EXPECT_EQ(stored.backups, 0);

    // BLEND is still valid, yet an unreadable BLENDVALUE makes the whole load throw with its name,
    // and no StoredSettings comes back.
    SetRaw("BLENDVALUE", REG_SZ, std::string("x\0", 2));
    EXPECT_EQ(Outcome([&] { return std::to_string(ReadStoredSettings(backend_).blend); }),
              "error: Invalid data type for 'BLENDVALUE'");
}

TEST_F(RegistrySettingsTest, SavingWritesEachValueAtOnce)
{
    // Each Save call writes to the registry itself, so the values can be read back at once; true
    // is stored as 1 and false as 0.
    SaveBlendSettings(backend_, true, 0xCC);
    SaveCopyToAddons(backend_, true);
    SaveBackups(backend_, false);
    WriteAddonsFolder(backend_, "D:\\Games\\OFP\\AddOns");
    EXPECT_EQ(GetRaw("BLEND")->bytes, Dword(1));
    EXPECT_EQ(GetRaw("BLENDVALUE")->bytes, Dword(0xCC));
    EXPECT_EQ(GetRaw("COPYTOADDONS")->bytes, Dword(1));
    EXPECT_EQ(GetRaw("BACKUPS")->bytes, Dword(0));
    const auto folder = GetRaw("ADDONSFOLDER");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(folder->bytes, std::string("D:\\Games\\OFP\\AddOns") + '\0');
}

TEST_F(RegistrySettingsTest, TheKeyIsTheUsersOwn)
{
    // A backend built without a path uses the program's own key. The test's key is then found
    // under HKEY_CURRENT_USER and must be absent under HKEY_LOCAL_MACHINE.
    const RegistrySettingsBackend program;
    EXPECT_EQ(program.KeyPath(), "SOFTWARE\\Ferrow Tarnwell");
    WriteAddonsFolder(backend_, "C:\\");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    // key stays null when the open failed, so it is closed only when it was opened.
    if (key)
        RegCloseKey(key);
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(RegistrySettingsTest, AKeyThatCannotBeCreatedFailsAtTheFirstWrite)
{
    // A key name longer than the registry allows cannot be created.
    RegistrySettingsBackend unusable(path_ + "\\" + std::string(300, 'k'));
    // Creating the key fails with the first write of WriteDefaultSettings, which is the 'version'
    // value. SaveBackups fails the same way, naming its own value.
    EXPECT_EQ(Outcome([&] {
                  WriteDefaultSettings(unusable);
                  return std::string("written");
              }),
              "error: Failed to set data for 'version'");
    EXPECT_EQ(Outcome([&] {
                  SaveBackups(unusable, true);
                  return std::string("written");
              }),
              "error: Failed to set data for 'BACKUPS'");
}

}  // namespace
}  // namespace tarnwell
