// The record of a window dragged onto the call to be shared, as a drop from anywhere reads it.

#include <gtest/gtest.h>

#include <QMimeData>

#include "ParlumeCore/Calls/FloatingWindowShareDrag.h"

using namespace parlume;

namespace {

// Written in lower case while encoded() gives upper case. A QUuid holds the value and not the
// spelling, so the comparisons below work for either.
const QUuid windowID = QUuid::fromString(QStringLiteral("6f1c2a4e-93b1-4c0d-8e2f-5a7b9c1d3e4f"));

} // namespace

TEST(FloatingWindowShareDrag, TheEncodedRecordReadsBackWithTheSameIDInUpperCase)
{
    const FloatingWindowShareDrag drag{windowID};
    // Compares exact bytes: compact JSON, the id in upper case and without the braces that
    // QUuid::toString adds by default.
    EXPECT_EQ(drag.encoded(), QByteArray(R"({"id":"6F1C2A4E-93B1-4C0D-8E2F-5A7B9C1D3E4F"})"));
    EXPECT_EQ(FloatingWindowShareDrag::fromData(drag.encoded()), drag);

    QMimeData mime;
    drag.writeTo(mime);
    EXPECT_EQ(FloatingWindowShareDrag::fromMimeData(mime), drag);
}

TEST(FloatingWindowShareDrag, APayloadOtherThanTheObjectWithAUUIDIsNoRecord)
{
    // Holds a good id and an extra member, which alone would be ignored. The pad already takes
    // 1024 bytes, so the whole is over the limit and its size is the one reason to refuse it.
    const QByteArray padded =
        R"({"id":"6f1c2a4e-93b1-4c0d-8e2f-5a7b9c1d3e4f","pad":")" + QByteArray(1024, 'x') + R"("})";
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<QUuid> read;
    };
    // The id must be text in the hyphenated form, in either case. QUuid::fromString also takes
    // braces, so reading a record needs a stricter check than that.
    const Case cases[] = {
        {"lower-case text", R"({"id":"6f1c2a4e-93b1-4c0d-8e2f-5a7b9c1d3e4f"})", windowID},
        {"extra members ignored", R"({"name":"Terminal","id":"6F1C2A4E-93B1-4C0D-8E2F-5A7B9C1D3E4F"})", windowID},
        {"no id", R"({"name":"Terminal"})", std::nullopt},
        {"an id that is not a UUID", R"({"id":"fenêtre 12"})", std::nullopt},
        {"a UUID in braces", R"({"id":"{6f1c2a4e-93b1-4c0d-8e2f-5a7b9c1d3e4f}"})", std::nullopt},
        {"a UUID without hyphens", R"({"id":"6f1c2a4e93b14c0d8e2f5a7b9c1d3e4f"})", std::nullopt},
        {"the id as a number", R"({"id":12})", std::nullopt},
        {"an integer key", R"({"0":"6f1c2a4e-93b1-4c0d-8e2f-5a7b9c1d3e4f"})", std::nullopt},
        {"an array", R"(["6f1c2a4e-93b1-4c0d-8e2f-5a7b9c1d3e4f"])", std::nullopt},
        {"the UUID text alone", R"("6f1c2a4e-93b1-4c0d-8e2f-5a7b9c1d3e4f")", std::nullopt},
        {"not JSON", "id=6f1c2a4e-93b1-4c0d-8e2f-5a7b9c1d3e4f", std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"over 1 KiB", padded, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = FloatingWindowShareDrag::fromData(c.data);
        // Stops the test on a mismatch, before either optional is dereferenced.
        ASSERT_EQ(read.has_value(), c.read.has_value());
        if (read) EXPECT_EQ(read->id, *c.read);
    }
}

TEST(FloatingWindowShareDrag, ADropUnderAnotherTypeIsNoRecordWhateverItCarries)
{
    QMimeData mime;
    // The very bytes that fromData accepts, under two other types: the type decides first.
    mime.setText(QString::fromUtf8(FloatingWindowShareDrag{windowID}.encoded()));
    mime.setData(QStringLiteral("application/json"), FloatingWindowShareDrag{windowID}.encoded());
    EXPECT_FALSE(FloatingWindowShareDrag::fromMimeData(mime));
}
