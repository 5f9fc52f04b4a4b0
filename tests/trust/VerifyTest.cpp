// The verdict on what real test servers present, for each kind of certificate that the
// operator must be asked about and for the ones that pass silently.

#include "trust/Verify.h"

#include "Printers.h"
#include "rows/RowName.h"
#include "testserver/TestAuthority.h"
#include "testserver/TestServer.h"
#include "trust/Probe.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

using namespace std::chrono_literals;
using Kind = TestAuthority::Kind;
using trust::Doubt;

namespace {

using rows::PrintTo;

struct VerifyCase {
    const char* name;
    std::optional<Kind> certificate; // none: the server's own self-signed one
    QStringList names;
    bool withAuthority;  // the test authority given as the extra authority file
    QList<Doubt> doubts; // empty: trusted
};

class VerifyPresented : public testing::TestWithParam<VerifyCase> {};

} // namespace

TEST_P(VerifyPresented, TrustsOrListsEveryDoubt)
{
    const VerifyCase& c = GetParam();
    const TestAuthority& ca = TestAuthority::instance();
    TestServer server(TestServer::catalogue("2022"), 0,
                      c.certificate ? ca.serverArgs(*c.certificate) : std::vector<std::string>{});
    const trust::ProbeResult probed = trust::probe("127.0.0.1", server.port(), 5s);
    ASSERT_FALSE(probed.certificate.isNull()) << probed.reason.toStdString();

    const trust::Verdict v =
        trust::verify(probed.certificate, c.names,
                      c.withAuthority ? QString::fromStdString(ca.authority().certPath) : "");

    EXPECT_EQ(v.doubts, c.doubts);
    EXPECT_EQ(v.trusted, c.doubts.isEmpty());
    // The driver is pinned to the authority that vouched, and only when one did.
    EXPECT_EQ(v.anchorPem.toStdString(), v.trusted ? ca.authority().pem : "");
    // An operator who accepts pins what the server presented: here its one certificate.
    EXPECT_EQ(trust::acceptedAnchorPem(probed.certificate), probed.certificate.pem(0));
}

INSTANTIATE_TEST_SUITE_P(
    Verify, VerifyPresented,
    testing::Values(
        VerifyCase{"TrustedByAddress", Kind::Local, {"127.0.0.1"}, true, {}},
        VerifyCase{"TrustedByName", Kind::Local, {"localhost"}, true, {}},
        VerifyCase{"TrustedByAnyOfTheNames", Kind::Local, {"10.9.8.7", "localhost"}, true, {}},
        VerifyCase{
            "SelfSigned", std::nullopt, {"127.0.0.1", "localhost"}, true, {Doubt::SelfSigned}},
        VerifyCase{"SelfSignedForAnotherName",
                   std::nullopt,
                   {"db.example.test"},
                   true,
                   {Doubt::SelfSigned, Doubt::OtherName}},
        VerifyCase{"UnknownIssuer",
                   Kind::Local,
                   {"127.0.0.1", "localhost"},
                   false,
                   {Doubt::UnknownIssuer}},
        VerifyCase{
            "OtherName", Kind::OtherName, {"127.0.0.1", "localhost"}, true, {Doubt::OtherName}},
        // The same certificate is sound for the name it carries.
        VerifyCase{"OtherNameTypedAsItsName", Kind::OtherName, {"db.example.test"}, true, {}},
        VerifyCase{"Expired", Kind::Expired, {"127.0.0.1", "localhost"}, true, {Doubt::Expired}},
        VerifyCase{"ExpiredFromUnknownIssuer",
                   Kind::Expired,
                   {"localhost"},
                   false,
                   {Doubt::UnknownIssuer, Doubt::Expired}}),
    rows::name);
