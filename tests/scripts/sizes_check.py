#!/usr/bin/env python3
"""The size check reads each class's lines and public functions as the rule means them: a small
tree of classes whose figures are known, read the way the check reads the application."""
import importlib.util, os, sys, tempfile, unittest

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location('check_sizes', os.path.join(here, '..', '..', 'scripts', 'check-sizes.py'))
check_sizes = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_sizes)

files = {
    'Panel.h': '''#pragma once
class Panel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    QML_ELEMENT

public:
    explicit Panel(QObject* parent = nullptr);
    QString title() const { return title_; }
    Q_INVOKABLE void open(const QString& name);
    Q_INVOKABLE bool close() { return true; }

public slots:
    void refresh();

signals:
    void titleChanged();
    void opened(int count);

private:
    struct State;
    void hidden();
    QString title_;
    int size_ = 0;
};
''',
    'Panel.cpp': '''#include "Panel.h"

// A type nested in the panel, written out of line: its functions are not the panel's.
struct Panel::State {
    void first();
    void second();
    int third() const { return 3; }
};

Panel::Panel(QObject* parent) : QObject(parent)
{
}

void Panel::open(const QString& name)
{
    title_ = name;
}
''',
    'Plain.h': '''struct Plain {
    int value = 0;
    int twice() const { return value * 2; }
    bool operator==(const Plain&) const = default;
};
''',
}


class SizeCheckReading(unittest.TestCase):
    def test_figures_of_a_small_tree(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'ZelvoChat', 'Area'))
            for name, text in files.items():
                with open(os.path.join(root, 'ZelvoChat', 'Area', name), 'w') as out:
                    out.write(text)
            check_sizes.root = root
            classes = check_sizes.scan()
        # (class, lines, public functions): the panel's constructor, getter, two invokables and
        # slot, not its signals, property, private members or nested type's functions; its lines
        # those of its body, of the nested type and of its two out-of-line members.
        cases = [('Panel', 24 + 5 + 3 + 4, 5), ('Plain', 5, 2)]
        for name, lines, functions in cases:
            with self.subTest(name=name):
                self.assertIn(name, classes)
                self.assertEqual(classes[name][:2], [lines, functions])
        self.assertNotIn('State', classes)


if __name__ == '__main__':
    sys.exit(unittest.main())
