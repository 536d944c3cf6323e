/*
 * Finds, draws, names and orders the library's stickers from one constant table. An id is resolved
 * by find() to a pointer into that table; previewImage() and ordered() both start there, and
 * data() encodes what previewImage() draws. Recent use is a JSON object from account key to a list
 * of ids: recordingRecent() returns an updated value and ordered() reads one, but neither stores
 * it, so that is left to the caller. Display titles come from a label resource parsed once, with
 * the table as the fallback.
 */
#include "ZelvoChat/Stickers/BuiltInSticker.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace zelvo {

// A suffix is part of the ids kept in recency lists and of the preview's resource path, so
// renaming one loses both, while a title can change freely. The row order is the library order
// that ordered() falls back on.
const std::array<BuiltInSticker::Row, BuiltInSticker::tableSize>& BuiltInSticker::table()
{
    static constexpr std::array<Row, tableSize> rows{{
        {"SapinDeNawel", "Sapin de Nawel"},
        {"Brelunot", "Brelunot le restaurant"},
        {"InspecteurQuobel", "Inspecteur Quobel"},
        {"TaviroChiasse", "Taviro chiasse"},
        {"Pelvane", "Pelvane"},
        {"Photo-01", "Regard en coin"},
        {"Photo-02", "Concentration"},
        {"Photo-03", "Tasse et lunettes"},
        {"Photo-04", "Les valises"},
        {"Photo-05", "Perruque rose"},
        {"Photo-06", "Petit sombrero"},
        {"Photo-07", "Sourire et lunettes"},
        {"Photo-08", "Chat sorcier"},
        {"Photo-09", "Derrière la porte"},
        {"Photo-10", "Bras levés"},
        {"Photo-11", "Sourire"},
        {"Photo-12", "Grands yeux"},
        {"Photo-13", "Mains derrière la tête"},
        {"Photo-14", "Regard intense"},
        {"Photo-15", "Double pouce"},
        {"Photo-16", "Chut"},
        {"Photo-17", "Fou rire"},
        {"Photo-18", "Hors-champ"},
        {"Photo-19", "Au casque"},
        {"Photo-20", "Joue dans la main"},
        {"Photo-21", "Livre ouvert"},
        {"Photo-22", "Sceptique"},
        {"Photo-23", "Bras croisés"},
        {"Photo-24", "Duo souriant"},
        {"Photo-25", "Visage entre les mains"},
        {"Photo-26", "Duo déguisé"},
        {"Photo-27", "Les bras en l’air"},
        {"Photo-28", "Surprise en casque"},
        {"Photo-29", "Chat au chapeau"},
        {"Photo-30", "Chut, aux lunettes"},
        {"Photo-31", "Chapeau de fête"},
        {"Photo-32", "Sourire aux yeux bleus"},
        {"Photo-33", "Pouces en l’air"},
        {"Photo-34", "Casquette de travers"},
        {"Photo-35", "Chat ronchon"},
        {"Photo-36", "Chat étonné"},
        {"Photo-37", "Accolade"},
        {"Photo-38", "Sourire en aviateur"},
        {"Photo-39", "Connard"},
        {"Photo-40", "En garde"},
        {"Photo-41", "Dessin bleu"},
        {"Photo-42", "Dans le couloir"},
        {"Photo-43", "Surpris à l’écran"},
        {"Photo-44", "Petit sourire"},
        {"Photo-45", "Valise rouge"},
        {"Photo-46", "Par là"},
        {"Photo-47", "Maillot bleu"},
        {"Photo-48", "Casquette rouge"},
        {"Photo-49", "Tenue noire"},
        {"Photo-50", "Robe rouge"},
        {"Photo-51", "Lunettes orange"},
    }};
    return rows;
}

} // namespace zelvo

namespace zelvo {

const BuiltInSticker::Row* BuiltInSticker::find(QStringView id)
{
    if (!id.startsWith(u"Sticker-")) return nullptr;
    // 8 is the length of "Sticker-", so "Sticker-Photo-36" leaves "Photo-36" to compare, case
    // included.
    const QStringView suffix = id.mid(8);
    for (const Row& row : table())
        if (suffix == QLatin1String(row.suffix)) return &row;
    return nullptr;
}

QImage BuiltInSticker::previewImage(QStringView id, int pixels)
{
    const Row* row = find(id);
    if (!row || pixels <= 0) return {};
    QImageReader reader(previewPath(*row));
    // Requests above pictureSize are capped: 2000 draws 512 by 512, while 256 stays 256.
    const int side = std::min(pixels, pictureSize);
    // Set before read(), so that the picture is produced at this size. Width and height are both
    // forced to the same side.
    reader.setScaledSize(QSize(side, side));
    return reader.read();
}

QByteArray BuiltInSticker::data(QStringView id)
{
    // An unknown id gives a null image, which becomes empty bytes below.
    const QImage image = previewImage(id, 256);
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension to derive it from.
    image.save(&buffer, "PNG");
    return bytes;
}

namespace {

// Both the reader and the writer of the recency value build their key here. QUuid writes lower
// case, so dropping toUpper() would leave the lists already stored under upper-case keys unfound.
QString accountKey(const QUuid& account)
{
    return account.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

std::vector<const BuiltInSticker::Row*> BuiltInSticker::ordered(const std::optional<QUuid>& account,
                                                                const parlume::Json& recency)
{
    std::vector<const Row*> result;
    result.reserve(tableSize);
    // One flag per table row, serving both to skip repeated ids and to leave out of the second
    // pass what the first has placed.
    std::array<bool, tableSize> taken{};
    if (account && recency.is_object()) {
        const auto found = recency.find(accountKey(*account).toStdString());
        if (found != recency.end() && found->is_array()) {
            for (const parlume::Json& entry : *found) {
                if (!entry.is_string()) continue;
                const Row* row = find(QString::fromStdString(entry.get<std::string>()));
                if (!row) continue;
                // find() points into the table, so the subtraction gives the row's index. With
                // "Sticker-Photo-36" then "Sticker-Photo-01" stored, rows 40 and 5 come first and
                // the other 54 follow in table order.
                const std::size_t at = std::size_t(row - table().data());
                if (taken[at]) continue;
                taken[at] = true;
                result.push_back(row);
            }
        }
    }
    for (std::size_t at = 0; at < tableSize; ++at)
        if (!taken[at]) result.push_back(&table()[at]);
    return result;
}

parlume::Json BuiltInSticker::recordingRecent(parlume::Json recency, const QUuid& account, const QString& id)
{
    // A value of another type is replaced by an empty object; in a real object the other accounts'
    // lists are left as they are.
    if (!recency.is_object()) recency = parlume::Json::object();
    const std::string key = accountKey(account).toStdString();
    // The new id goes first and its older occurrences are filtered out: recording B in [A, B, C]
    // gives [B, A, C]. Entries that are not strings are dropped, and the list has no length limit.
    parlume::Json list = parlume::Json::array({id.toStdString()});
    if (const auto found = recency.find(key); found != recency.end() && found->is_array())
        for (const parlume::Json& entry : *found)
            if (entry.is_string() && entry.get<std::string>() != id.toStdString()) list.push_back(entry);
    // Assigned only after the loop, because `found` refers to the old list inside this same
    // object.
    recency[key] = std::move(list);
    return recency;
}

std::map<QString, StickerLibraryLabel> StickerLibraryLabel::read(const QByteArray& json)
{
    // Malformed JSON yields a null document, which is no object and so ends in an empty table.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) return {};
    std::map<QString, StickerLibraryLabel> labels;
    const QJsonObject object = document.object();
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        // An entry that is no object converts to an empty one, and a missing field reads as
        // undefined, so the checks below catch both. An empty keywords array passes.
        const QJsonObject fields = entry->toObject();
        const QJsonValue name = fields.value(QStringLiteral("name"));
        const QJsonValue keywords = fields.value(QStringLiteral("keywords"));
        // One label that does not decode voids the whole table.
        if (!entry->isObject() || !name.isString() || !keywords.isArray()) return {};
        StickerLibraryLabel label{.name = name.toString()};
        for (const QJsonValue& keyword : keywords.toArray()) {
            if (!keyword.isString()) return {};
            label.keywords.append(keyword.toString());
        }
        labels.emplace(entry.key(), std::move(label));
    }
    return labels;
}

const std::map<QString, StickerLibraryLabel>& StickerLibraryLabel::labels()
{
    // A function-local static is initialised once even when threads race for it. A resource that
    // cannot be opened leaves the table empty for the rest of the run.
    static const std::map<QString, StickerLibraryLabel> table = [] {
        QFile file(QStringLiteral(":/zelvochat/StickerLabels.json"));
        return file.open(QIODevice::ReadOnly) ? read(file.readAll()) : std::map<QString, StickerLibraryLabel>();
    }();
    return table;
}

QString BuiltInSticker::libraryTitle(const Row& row)
{
    const auto& labels = StickerLibraryLabel::labels();
    // A label wins even when its name is an empty string; only an id without a label gets the
    // table title.
    if (const auto found = labels.find(id(row)); found != labels.end()) return found->second.name;
    return title(row);
}

} // namespace zelvo
