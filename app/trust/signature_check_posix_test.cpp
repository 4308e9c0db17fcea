// The trust decisions of the signature check, on real archives signed in
// process with pkatool: which key is in force, where a manifest comes from,
// and what makes a run fail before anything is shown or placed.
#include "app/trust/signature_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "net/url.h"
#include "packlist/file_set.h"
#include "registry/installed_registry.h"
#include "string_ids.h"
#include "tests/test_util.h"
#include "tools/pkatool/pkatool_run_for_test.h"

namespace {

using pkatool_test::RunTool;

// Hands out one manifest text for every archive, or none.
class SFakeFetcher : public SSignatureFetcher {
 public:
  std::string text;  // empty: the server has none
  std::vector<std::string> asked;

  bool FetchSignature(const SRunState&, const SString& serverUrl, const SString& archive,
                      std::string* out) override {
    asked.push_back(std::string(serverUrl.c_str()) + " " + archive.c_str());
    *out = text;
    return !text.empty();
  }
  Got FetchMetadata(const SRunState&, const SString& url, std::string*, SString*) override {
    asked.push_back(std::string("metadata ") + url.c_str());
    return Got::kMissing;
  }
};

class SignatureCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    SetRegistryPathForTesting(SString(m_dir.Join("inet_registry").c_str()));
    ASSERT_EQ(RunTool({"keygen", m_dir.Join("publisher")}).status, 0);
    ASSERT_EQ(RunTool({"keygen", m_dir.Join("other")}).status, 0);
    m_key = testutil::ReadFile(m_dir.Join("publisher.pub"));
    m_otherKey = testutil::ReadFile(m_dir.Join("other.pub"));
    while (!m_key.empty() && m_key.back() == '\n') m_key.pop_back();
    while (!m_otherKey.empty() && m_otherKey.back() == '\n') m_otherKey.pop_back();
    m_dir.WriteFile("stage/App/readme.txt", "read me\n");
    m_dir.WriteFile("stage/App/bin/tool", "the tool\n");
    m_archive = m_dir.Join("APP.pka");
    ASSERT_EQ(RunTool({"pack", m_dir.Join("stage/App"), "-o", m_archive, "--code", "APP",
                       "--name", "App", "--version", "1.5"})
                  .status,
              0);
  }
  void TearDown() override { SetRegistryPathForTesting(SString()); }

  // Signs the archive as the fileset of product "App" by "Example Ltd";
  // `named` false: a manifest of the fileset alone.
  void Sign(const std::string& keyName, int sequence, bool named = true) {
    std::vector<std::string> args = {"sign", "--key", m_dir.Join(keyName + ".key"), "--sequence",
                                     std::to_string(sequence)};
    if (named) {
      args.insert(args.end(), {"--product-name", "App", "--publisher", "Example Ltd"});
    }
    args.push_back(m_archive);
    ASSERT_EQ(RunTool(args).status, 0);
  }
  void Record(const std::string& code, const std::string& key, uint64_t sequence) {
    ASSERT_TRUE(OpenRegistry(true));
    if (!key.empty()) {
      ASSERT_TRUE(SetPubKey(SString(code.c_str()), SString(key.c_str())));
    }
    if (sequence != 0) {
      ASSERT_TRUE(SetSequence(SString(code.c_str()), sequence));
    }
    ASSERT_TRUE(CloseRegistry());
  }
  // A run state offering the archive, as a description beside it gives.
  void Offer(SRunState* state, const std::string& descKey) {
    state->mode = kModeInstall;
    state->product.code = "APP";
    state->product.name = "App";
    state->product.installName = "App";
    state->product.publisher = "Example Ltd";
    state->product.pubkey = descKey.c_str();
    SOfferedFileset offered;
    offered.fileset = std::make_unique<SFileSet>();
    ASSERT_TRUE(offered.fileset->ReadArchiveFileSet(SString(m_archive.c_str())));
    offered.source = SUrl::FromFilePath(SString(m_archive.c_str())).Text();
    state->filesets.push_back(std::move(offered));
  }

  testutil::ScratchDir m_dir;
  std::string m_key, m_otherKey, m_archive;
};

// Which outcome each situation gets. `error` is the string the error text
// is made from (0: the run goes on).
TEST_F(SignatureCheckTest, DecidesFromTheKeyInForce) {
  enum Change {
    kNone,
    kLaunchMoved,
    kUninstallMode,
    kHandOff,
    // The product (code "SUITE") has its own records beside the fileset's.
    kProductKeyOther,  // its key is the other one
    kProductKeySame,   // its key is the fileset's
    kProductFloor11,   // a fileset of it was installed from sequence 11
    // The list states the product otherwise than the manifest.
    kListRenamed,
    kListInstallName,
    kListPublisher,
    kListNoPublisher,
    kFilesetOnlyManifest,  // the manifest names no product
  };
  struct Case {
    const char* name;
    std::string descKey;      // "pubkey" of the description
    std::string signer;       // key file that signs ("": no manifest)
    int sequence;             // of the manifest
    std::string recordedKey;  // in the registry before the run
    uint64_t recordedSequence;
    Change change;
    int error;
    bool verified;  // a manifest travels with the fileset
  };
  const Case cases[] = {
      {"no key anywhere", "", "", 0, "", 0, kNone, 0, false},
      {"no key anywhere, a manifest lying about", "", "publisher", 10, "", 0, kNone, 0, false},
      {"signed by the key of the description", m_key, "publisher", 10, "", 0, kNone, 0, true},
      {"the description's key but no manifest", m_key, "", 0, "", 0, kNone,
       kStrSignatureMissing, false},
      {"signed by another key", m_key, "other", 10, "", 0, kNone, kStrSignatureInvalid, false},
      {"the recorded key holds without one in the list", "", "publisher", 10, m_key, 0, kNone, 0,
       true},
      {"the recorded key holds without a manifest", "", "", 0, m_key, 0, kNone,
       kStrSignatureMissing, false},
      {"a list cannot replace the recorded key", m_otherKey, "other", 10, m_key, 0, kNone,
       kStrSignatureInvalid, false},
      {"the same sequence again", m_key, "publisher", 10, m_key, 10, kNone, 0, true},
      {"an older sequence", m_key, "publisher", 9, m_key, 10, kNone, kStrSignatureOlder, false},
      {"an entry changed after signing", m_key, "publisher", 10, "", 0, kLaunchMoved,
       kStrSignatureInvalid, false},
      {"a hand-off list is not hashed again", m_key, "publisher", 10, "", 0, kHandOff, 0, true},
      {"uninstall places nothing", m_key, "", 0, m_key, 0, kUninstallMode, 0, false},
      {"a key that is no key", "ecdsa-p256:AAAA", "publisher", 10, "", 0, kNone,
       kStrSignatureInvalid, false},
      {"the product and its fileset recorded with different keys", "", "publisher", 10, m_key,
       0, kProductKeyOther, kStrSignedKeysDisagree, false},
      {"the product and its fileset recorded with the same key", "", "publisher", 10, m_key, 0,
       kProductKeySame, 0, true},
      {"below what another fileset of the product was installed from", m_key, "publisher", 10,
       "", 0, kProductFloor11, kStrSignatureOlder, false},
      {"the product's floor holds beside the fileset's own", m_key, "publisher", 10, m_key, 9,
       kProductFloor11, kStrSignatureOlder, false},
      {"at the product's floor", m_key, "publisher", 11, m_key, 0, kProductFloor11, 0, true},
      {"a list renaming the product", m_key, "publisher", 10, "", 0, kListRenamed,
       kStrSignedProductDiffers, false},
      {"a list with another install name", m_key, "publisher", 10, "", 0, kListInstallName,
       kStrSignedProductDiffers, false},
      {"a list naming another publisher", m_key, "publisher", 10, "", 0, kListPublisher,
       kStrSignedProductDiffers, false},
      {"a list leaving the publisher out", m_key, "publisher", 10, "", 0, kListNoPublisher,
       kStrSignedProductDiffers, false},
      {"a manifest that names no product", m_key, "publisher", 10, "", 0, kFilesetOnlyManifest,
       kStrSignedProductMissing, false},
      {"an unsigned product is not asked for its name", "", "", 0, "", 0, kListRenamed, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(m_dir.Join("APP.sig").c_str());
    std::remove(m_dir.Join("inet_registry").c_str());
    if (!c.signer.empty()) Sign(c.signer, c.sequence, c.change != kFilesetOnlyManifest);
    if (!c.recordedKey.empty() || c.recordedSequence != 0) {
      Record("APP", c.recordedKey, c.recordedSequence);
    }
    SRunState state;
    Offer(&state, c.descKey);
    uint64_t floor = c.recordedSequence;
    if (c.change == kProductKeyOther || c.change == kProductKeySame) {
      state.product.code = "SUITE";
      Record("SUITE", c.change == kProductKeyOther ? m_otherKey : m_key, 0);
    }
    if (c.change == kProductFloor11) {
      ASSERT_TRUE(RaiseProductSequence("APP", 11));
      floor = 11;
    }
    if (c.change == kListRenamed) state.product.name = "App Security Fix";
    if (c.change == kListInstallName) state.product.installName = "App Security Fix";
    if (c.change == kListPublisher) state.product.publisher = "Another Company";
    if (c.change == kListNoPublisher) state.product.publisher.Empty();
    if (c.change == kLaunchMoved || c.change == kHandOff) {
      auto* readme =
          static_cast<SPackFile*>(state.filesets[0].fileset->FindByPath({"App", "readme.txt"}));
      ASSERT_NE(readme, nullptr);
      readme->launch = 1;
    }
    if (c.change == kUninstallMode) state.mode = kModeUninstall;
    state.fromHandOff = c.change == kHandOff;
    SFakeFetcher fetcher;
    const SResult result = VerifyOfferedFilesets(state, fetcher);
    EXPECT_EQ(result.ok(), c.error == 0) << result.error().c_str();
    if (c.error != 0) {
      const bool older = c.error == kStrSignatureOlder;
      EXPECT_EQ(result.error(),
                SString::Substitute(
                    SString(c.error), "App",
                    older ? SString::FromUInt(static_cast<uint32_t>(c.sequence)) : "",
                    older ? SString::FromUInt(static_cast<uint32_t>(floor)) : ""));
    }
    EXPECT_EQ(state.filesets[0].manifest != nullptr, c.verified);
    EXPECT_TRUE(fetcher.asked.empty());
  }
}

// A fileset from the package server: its manifest is asked of the server
// the source names, by the archive identifier the source's anchor gives.
TEST_F(SignatureCheckTest, AServedFilesetIsCheckedAgainstWhatTheServerSends) {
  Sign("publisher", 10);
  const std::string manifest = testutil::ReadFile(m_dir.Join("APP.sig"));
  for (const bool served : {true, false}) {
    SCOPED_TRACE(served ? "the server sends the manifest" : "the server has none");
    SRunState state;
    Offer(&state, m_key);
    state.filesets[0].source = "http://127.0.0.1:8080/tollan/cgi-bin/package.pl#APP-1";
    SFakeFetcher fetcher;
    if (served) fetcher.text = manifest;
    const SResult result = VerifyOfferedFilesets(state, fetcher);
    EXPECT_EQ(result.ok(), served) << result.error().c_str();
    EXPECT_EQ(fetcher.asked,
              std::vector<std::string>{"http://127.0.0.1:8080/tollan/cgi-bin/package.pl APP-1"});
    if (served) {
      EXPECT_EQ(state.publisherKey, SString(m_key.c_str()));
    }
  }
}

// After a pass: the product's floor rises to the newest manifest among
// the filesets that took part, never falls, and stays unset for a product
// that is not signed.
TEST_F(SignatureCheckTest, APassRaisesTheProductsFloorToItsNewestManifest) {
  auto manifestOf = [](uint64_t sequence) {
    auto manifest = std::make_shared<SSignedManifest>();
    manifest->sequence = sequence;
    return manifest;
  };
  struct Case {
    const char* name;
    bool signedProduct;
    std::vector<uint64_t> sequences;  // one fileset each; 0: no manifest
    std::vector<bool> selected;
    uint64_t before;  // 0: none recorded
    uint64_t after;   // 0: none recorded
  } cases[] = {
      {"the newest of the filesets", true, {7, 12, 9}, {true, true, true}, 0, 12},
      {"a fileset left out does not count", true, {7, 12}, {true, false}, 0, 7},
      {"never lower than recorded", true, {7}, {true}, 10, 10},
      {"a product that is not signed", false, {0}, {true}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(m_dir.Join("inet_registry").c_str());
    if (c.before != 0) {
      ASSERT_TRUE(RaiseProductSequence("APP", c.before));
    }
    SRunState state;
    state.product.code = "APP";
    if (c.signedProduct) state.publisherKey = m_key.c_str();
    for (size_t i = 0; i < c.sequences.size(); ++i) {
      SOfferedFileset offered;
      offered.fileset = std::make_unique<SFileSet>();
      offered.selected = c.selected[i];
      if (c.sequences[i] != 0) offered.manifest = manifestOf(c.sequences[i]);
      state.filesets.push_back(std::move(offered));
    }
    RecordProductSequence(state);
    uint64_t recorded = 0;
    EXPECT_EQ(GetProductSequence("APP", &recorded), c.after != 0);
    EXPECT_EQ(recorded, c.after);
  }
}

TEST(SignaturePathTest, TakesThePlaceOfTheExtension) {
  const struct {
    const char* archive;
    const char* signature;
  } cases[] = {
      {"/d/APP.pka", "/d/APP.sig"},
      {"/d/app.v2.pka", "/d/app.v2.sig"},
      {"/d.x/APP", "/d.x/APP.sig"},
      {"/d/.pka", "/d/.pka.sig"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SignaturePathOf(c.archive), SString(c.signature)) << c.archive;
  }
}

}  // namespace
