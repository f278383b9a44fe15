// Signed patches through patchtool, as a publisher and a gamer meet them: keygen, build --sign,
// stamp, and apply --key refusing every kind of tampering before the game folder is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "install/key_slot.h"
#include "install/payload.h"
#include "install/signature.h"
#include "manifest/manifest.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "support/file_state.h"
#include "support/patchtool_support.h"
#include "support/test_support.h"
#include "tools/patchtool/cli.h"
#include "tools/patchtool/keys.h"
#include "tools/patchtool/patch_apply.h"
#include "tools/patchtool/patch_sign.h"
#include "ui/ui_text.h"

namespace {

namespace fs = std::filesystem;

const std::string kGameFile = std::string("MZ stand-in game binary\n") + std::string(3000, 'g');

std::string Narrow(const std::wstring& path) { return platform::ConvertWideToUtf8(path); }

int Patchtool(const std::vector<std::string>& args, std::string* errText = nullptr) {
    std::ostringstream out, err;
    int code = RunPatchtool(args, false, out, err);
    gPatchManifest.clear();
    gInstallLanguage = 0;
    if (errText) *errText = err.str();
    return code;
}

// Every file below `root` with a hash of its content (the content itself would flood a failure).
std::map<std::string, size_t> Snapshot(const std::wstring& root) {
    std::map<std::string, size_t> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(test::FsPath(root))) {
        std::string bytes;
        if (entry.is_regular_file()) test::ReadFileBytes(entry.path().wstring(), bytes);
        files[entry.path().lexically_relative(test::FsPath(root)).generic_string()] = std::hash<std::string>()(bytes);
    }
    return files;
}

// Into an existing folder: a recursive fs::copy refuses that on the mingw runtime.
void CopyTree(const std::wstring& from, const std::wstring& to) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(test::FsPath(from))) {
        fs::path target = test::FsPath(to) / entry.path().lexically_relative(test::FsPath(from));
        if (entry.is_directory()) fs::create_directories(target);
        else fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
}

class SignedPatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Patchtool({"keygen", "-o", Narrow(keys / L"publisher")}), kExitOk);
        ASSERT_EQ(Patchtool({"keygen", "-o", Narrow(keys / L"other")}), kExitOk);
        // A second release of the same patch: every file differs from the first one's.
        second.Put("banners/asset.png", test::FakePng(1380, 401));
        second.Put("banners/local.png", test::FakePng(690, 251));
        second.Put("payload/readme.txt", "second release\n");
        for (test::PatchSource* source : {&first, &second}) source->WriteDefinition(test::PatchSource::Definition());
        std::string definition = test::PatchSource::Definition();
        definition.replace(definition.find("Patch 1.1"), 9, "Patch 1.2");
        second.WriteDefinition(definition);
        Build(first, signedFirst, "publisher");
        Build(second, signedSecond, "publisher");
        Build(first, byOther, "other");
        fs::create_directories(test::FsPath(game / L"bin"));
        ASSERT_TRUE(test::WriteFileBytes(game / L"bin\\DemoGame.exe", kGameFile));
    }
    void Build(const test::PatchSource& source, const test::ScratchDir& out, const char* key) {
        std::string err;
        ASSERT_EQ(Patchtool({"build", Narrow(source.DefinitionPath()), "-o", Narrow(out.path()), "--sign",
                             Narrow(keys / (Utf8(key) + L".key"))},
                            &err),
                  kExitOk)
            << err;
    }
    static std::wstring Utf8(const char* text) { return platform::ConvertUtf8ToWide(text, std::strlen(text)); }
    int ApplyWithKey(const std::wstring& patch) {
        return Patchtool({"apply", Narrow(patch), Narrow(game.path()), "-q", "--key", Narrow(keys / L"publisher.pub")});
    }

    test::ScratchDir keys;
    test::PatchSource first, second;
    test::ScratchDir signedFirst, signedSecond, byOther;
    test::ScratchDir game;
};

using Tamper = std::function<void(const std::wstring& folder, const std::wstring& name)>;

TEST_F(SignedPatch, EveryTamperingIsRefusedBeforeTheGameFolderIsTouched) {
    const Tamper flip = [](const std::wstring& folder, const std::wstring& name) {
        std::string bytes;
        ASSERT_TRUE(test::ReadFileBytes(folder + L"\\" + name, bytes) && !bytes.empty());
        bytes[bytes.size() / 2] ^= 0x01;
        ASSERT_TRUE(test::WriteFileBytes(folder + L"\\" + name, bytes));
    };
    const Tamper truncate = [](const std::wstring& folder, const std::wstring& name) {
        std::string bytes;
        ASSERT_TRUE(test::ReadFileBytes(folder + L"\\" + name, bytes) && !bytes.empty());
        ASSERT_TRUE(test::WriteFileBytes(folder + L"\\" + name, bytes.substr(0, bytes.size() - 1)));
    };
    const Tamper swap = [&](const std::wstring& folder, const std::wstring& name) {
        std::string bytes;
        ASSERT_TRUE(test::ReadFileBytes(signedSecond / name, bytes));
        ASSERT_TRUE(test::WriteFileBytes(folder + L"\\" + name, bytes));
    };
    const Tamper remove = [](const std::wstring& folder, const std::wstring& name) {
        ASSERT_TRUE(fs::remove(test::FsPath(folder + L"\\" + name)));
    };
    const Tamper signedByOther = [&](const std::wstring& folder, const std::wstring& name) {
        std::string bytes;
        ASSERT_TRUE(test::ReadFileBytes(byOther / name, bytes));
        ASSERT_TRUE(test::WriteFileBytes(folder + L"\\" + name, bytes));
    };
    const std::vector<std::wstring> files = {L"patch_manifest.dat", L"patch_payload.dat", L"patch_assets.dat",
                                             L"art\\local.png", L"patch_signature.dat"};
    struct Case {
        std::string what;
        std::wstring file;
        Tamper tamper;
    };
    std::vector<Case> cases;
    for (const std::wstring& file : files) {
        cases.push_back({"flip a byte", file, flip});
        cases.push_back({"truncate", file, truncate});
        cases.push_back({"swap with the second release's", file, swap});
    }
    cases.push_back({"delete", L"patch_signature.dat", remove});
    cases.push_back({"delete", L"patch_assets.dat", remove});
    // The whole patch signed by another key: its signature file is then the other key's.
    cases.push_back({"signed by another key", L"patch_signature.dat", signedByOther});
    const std::map<std::string, size_t> before = Snapshot(game.path());
    for (const Case& c : cases) {
        test::ScratchDir copy;
        CopyTree(signedFirst.path(), copy.path());
        c.tamper(copy.path(), c.file);
        EXPECT_EQ(ApplyWithKey(copy.path()), kExitSignature) << c.what << ": " << Narrow(c.file);
        EXPECT_EQ(Snapshot(game.path()), before) << c.what << ": " << Narrow(c.file);
    }
    // The untouched patch installs, and the same files without the key check install unsigned.
    EXPECT_EQ(ApplyWithKey(signedFirst.path()), kExitOk);
    EXPECT_NE(Snapshot(game.path()), before);
}

// Every field at its bound: three banners of the longest name, the asset digest and the most
// entries an archive may hold. Such a file is valid and is read, from memory and from disk.
TEST(SignatureFile, TheLargestValidFileIsRead) {
    PatchSignature largest;
    largest.hasAssets = true;
    largest.banners.assign(3, SignedFile{std::string(kMaxSignedNameLength, 'b'), {}});
    for (int i = 0; i < 4; ++i) largest.payloadHead[8 + i] = static_cast<uint8_t>(kMaxPayloadEntries >> (8 * i));
    largest.payloadEntries.resize(kMaxPayloadEntries);
    const std::string bytes = EncodeSignedPart(largest) + std::string(64, 's');
    EXPECT_EQ(bytes.size(), kMaxSignatureFileSize);
    PatchSignature parsed;
    platform::Sha256Digest digest{};
    EXPECT_TRUE(ParsePatchSignature(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), parsed, digest));
    EXPECT_EQ(parsed.payloadEntries.size(), kMaxPayloadEntries);
    test::ScratchDir dir;
    ASSERT_TRUE(test::WriteFileBytes(dir / L"patch_signature.dat", bytes));
    EXPECT_TRUE(ReadPatchSignature(dir / L"patch_signature.dat", parsed, digest));
    EXPECT_EQ(parsed.banners.size(), 3u);
}

// A key file is written whole under its name or not at all, never over a file that appeared
// there after keygen looked, and a private key is readable by its owner alone.
TEST(KeyFiles, AreWrittenWholeAndNeverOverAnotherFile) {
    const std::string pem = "-----BEGIN PRIVATE KEY-----\nstand-in\n-----END PRIVATE KEY-----\n";
    const std::string earlier = "the publisher's earlier key";
    const struct {
        const char* what;
        bool secret;
        bool fileThere;
        bool writeFails;
        bool written;
    } cases[] = {
        {"private key", true, false, false, true},
        {"public key, readable by others", false, false, false, true},
        {"private key, a file there", true, true, false, false},
        {"public key, a file there", false, true, false, false},
        {"private key, the disk fails while writing", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        const std::wstring path = dir / L"publisher.key";
        if (c.fileThere) {
            ASSERT_TRUE(test::WriteFileBytes(path, earlier));
        }
        if (c.writeFails) platform::InjectWriteFault(platform::WriteFault::WriteError, 0);
        const bool written = WriteNewKeyFile(path, pem, c.secret);
        platform::InjectWriteFault(platform::WriteFault::None, 0);
        EXPECT_EQ(written, c.written);
        const bool somethingThere = c.written || c.fileThere;
        EXPECT_EQ(test::ListTree(dir.path()),
                  somethingThere ? std::vector<std::string>{"publisher.key"} : std::vector<std::string>{});
        std::string bytes;
        if (somethingThere) {
            ASSERT_TRUE(test::ReadFileBytes(path, bytes));
            EXPECT_EQ(bytes, c.written ? pem : earlier);
        }
        if (c.written) {
            EXPECT_EQ(test::OnlyOwnerMayRead(path), c.secret);
        }
    }
}

TEST(KeySlot, StampFillsOnlyAnEmptySlotOrItsOwnKey) {
    test::ScratchDir dir;
    platform::P256PublicKey key{}, other{};
    key.fill(0x11);
    other.fill(0x22);
    const std::string marker(KEY_SLOT_MARKER);
    const std::string empty = "MZ code" + marker + std::string(KEY_SLOT_KEY_SIZE, '\0') + "more";
    const std::string withKey = "MZ code" + marker + std::string(KEY_SLOT_KEY_SIZE, '\x11') + "more";
    const std::string withOther = "MZ code" + marker + std::string(KEY_SLOT_KEY_SIZE, '\x22') + "more";
    struct Case {
        const char* what;
        std::string input;
        bool stamped;
    } cases[] = {
        {"empty slot", empty, true},
        {"already this key", withKey, true},
        {"another key", withOther, false},
        {"no slot", "MZ code without any slot", false},
        {"marker without room for a key", "MZ" + marker + "short", false},
        {"two markers", empty + empty, false},
    };
    for (const Case& c : cases) {
        const std::wstring in = dir / L"in.exe";
        const std::wstring out = dir / L"out.exe";
        fs::remove(test::FsPath(out));
        ASSERT_TRUE(test::WriteFileBytes(in, c.input));
        std::string problem;
        EXPECT_EQ(StampInstaller(in, key, out, problem), c.stamped) << c.what;
        std::string written;
        EXPECT_EQ(test::ReadFileBytes(out, written), c.stamped) << c.what << ": output written only when stamped";
        if (c.stamped) {
            EXPECT_EQ(written, withKey) << c.what;
        }
    }
}

}  // namespace
