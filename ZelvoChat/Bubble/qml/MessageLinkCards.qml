pragma ComponentBehavior: Bound
import QtQuick
import ZelvoChat

// The cards of the links of one message text, stacked; nothing for a text without a link that
// has a card.
Column {
    id: cards

    property string text
    property date expiresAt
    property real maxWidth: 420

    signal openLink(string url)

    spacing: Theme.spacingSmall
    height: visible && implicitHeight > 0 ? implicitHeight : 0

    MessageLinkPreviews {
        id: previews
        text: cards.text
    }

    Repeater {
        model: previews.links
        delegate: LinkCardView {
            required property string modelData
            link: modelData
            expiresAt: cards.expiresAt
            maxWidth: cards.maxWidth
            onOpenLink: url => cards.openLink(url)
        }
    }
}
