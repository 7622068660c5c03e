#include <gtest/gtest.h>

#include <string>

#include "tovek_core/manifest/manifest.h"
#include "tovek_core/manifest/sha256.h"

using namespace tovek_core::manifest;

namespace file_digest_test {

Sha256Digest digest(std::string_view hex) {
  auto d = parse_sha256_hex(hex);
  EXPECT_TRUE(d.has_value()) << hex;
  return d.value_or(Sha256Digest{});
}

// The published vectors, and runs of "a" whose lengths put the end of the data on each side of
// the places where the padding needs a second block (55/56 bytes into a block) or fills one.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqr"
       "smnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sha256(c.input), digest(c.hex)) << "length " << c.input.size();
  // Every byte value, high bits included, over several blocks.
  std::string all;
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(sha256(all), digest("f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"));
}

TEST(Sha256, HexTextIsSixtyFourDigitsOfEitherCase) {
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(parse_sha256_hex(upper), parse_sha256_hex(lower));
  EXPECT_EQ(parse_sha256_hex(lower), sha256("abc"));
  // A byte that is no digit, wherever it stands, spoils the whole text.
  for (std::string bad : {lower.substr(1), lower + "0", "g" + lower.substr(1), lower.substr(0, 63) + "G",
                          lower.substr(0, 31) + "\x80" + lower.substr(32), lower.substr(0, 40) + " " + lower.substr(41),
                          std::string()})
    EXPECT_EQ(parse_sha256_hex(bad), std::nullopt) << bad;
}

// Only a checksum named sha256 with a digest is kept, in either read mode. dbt writes other kinds
// ("none" for generic tests, "path" for large seeds); shapes no dbt writes are passed over without
// failing the manifest.
TEST(ManifestChecksum, OnlyASha256DigestIsKept) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct Case {
    std::string checksum;  // the member's JSON text; empty: no member
    bool kept;
  };
  const Case cases[] = {
      {R"({"name": "sha256", "checksum": ")" + abc + R"("})", true},
      {R"({"checksum": ")" + abc + R"(", "name": "sha256", "extra": [1]})", true},
      {R"({"name": "\u0073ha256", "checksum": ")" + abc + R"("})", true},
      {"", false},
      {R"({"name": "none", "checksum": ""})", false},
      {R"({"name": "path", "checksum": "seeds/big.csv"})", false},
      {R"({"name": "md5", "checksum": ")" + abc + R"("})", false},
      {R"({"name": "sha256", "checksum": "abc"})", false},
      {R"({"name": "sha256"})", false},
      {R"({"checksum": ")" + abc + R"("})", false},
      {R"({"name": 1, "checksum": {"x": null}})", false},
      {"null", false},
      {R"("sha256")", false},
      {R"(["sha256", ")" + abc + R"("])", false},
  };
  for (const Case& c : cases) {
    std::string node = R"({"unique_id": "model.p.a", "name": "a", "resource_type": "model")";
    if (!c.checksum.empty()) node += R"(, "checksum": )" + c.checksum;
    node += R"(, "original_file_path": "models/a.sql"})";
    const std::string doc = R"({"nodes": {"model.p.a": )" + node + "}}";
    for (bool graph_only : {false, true}) {
      auto m = load_manifest_from_bytes(doc, "manifest.json",
                                        ManifestReadOptions{.graph_fields_only = graph_only});
      ASSERT_TRUE(m.ok()) << c.checksum << ": " << m.error().message;
      const ManifestNode* n = m->nodes.find("model.p.a");
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->file_sha256, c.kept ? parse_sha256_hex(abc) : std::nullopt) << c.checksum;
      EXPECT_EQ(n->original_file_path, "models/a.sql") << c.checksum;
    }
  }
}

}  // namespace file_digest_test
