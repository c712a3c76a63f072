#!/usr/bin/env python3
"""The file managers' right-click actions: what the Nemo and Dolphin files run and for which
types, that the Dolphin files validate, and the Nautilus and Caja extension's menu items,
loaded with a stand-in for gi.repository. Run from the project root."""
import configparser
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import types
import unittest

ACTIONS = "desktop/filemanager"
PHOTO_TYPES = {
    "image/heic",
    "image/heif",
    "image/avif",
    "image/heic-sequence",
    "image/heif-sequence",
    "image/avif-sequence",
}
CONVERT_BESIDE = "pixvane --convert-beside %F"
OPEN_IN_WINDOW = "pixvane %F"
LANGUAGES = {"zh_CN", "zh_TW", "ja", "fr", "de", "es", "pt", "it", "pl", "nl"}


def read_ini(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as file:
        parser.read_file(file)
    return parser


def type_list(value):
    return {item for item in value.split(";") if item}


class NemoAndDolphin(unittest.TestCase):
    # name, group, type key, command, whether folders are offered
    CASES = [
        ("pixvane-convert-to-jpeg.nemo_action", "Nemo Action", "Mimetypes", CONVERT_BESIDE, True),
        ("pixvane-convert-with.nemo_action", "Nemo Action", "Mimetypes", OPEN_IN_WINDOW, False),
        ("pixvane-convert-to-jpeg.desktop", "Desktop Action convertToJpeg", None, CONVERT_BESIDE, True),
        ("pixvane-convert-with.desktop", "Desktop Action convertWithPixvane", None, OPEN_IN_WINDOW, False),
    ]

    def test_command_types_and_captions(self):
        for name, group, type_key, command, folders in self.CASES:
            with self.subTest(name):
                ini = read_ini(os.path.join(ACTIONS, name))
                action = ini[group]
                self.assertEqual(action["Exec"], command)
                types_given = type_list(action[type_key] if type_key else ini["Desktop Entry"]["MimeType"])
                expected = PHOTO_TYPES | ({"inode/directory"} if folders else set())
                self.assertEqual(types_given, expected)
                self.assertEqual({k[5:-1] for k in action if k.startswith("Name[")}, LANGUAGES)
                english = "Convert to JPEG" if command == CONVERT_BESIDE else "Convert with Pixvane..."
                self.assertEqual(action["Name"], english)

    def test_dolphin_files_validate(self):
        # A service menu is a Type=Service file whose MimeType and Actions the validator only
        # knows for applications: those two complaints alone are expected, nothing else.
        expected = {
            'key "MimeType" is present in group "Desktop Entry", but the type is "Service" while this key is only valid for type "Application"',
            'key "Actions" is present in group "Desktop Entry", but the type is "Service" while this key is only valid for type "Application"',
        }
        validator = shutil.which("desktop-file-validate")
        self.assertIsNotNone(validator, "desktop-file-validate is missing (desktop-file-utils)")
        for name in ("pixvane-convert-to-jpeg.desktop", "pixvane-convert-with.desktop"):
            with self.subTest(name):
                path = os.path.join(ACTIONS, name)
                run = subprocess.run([validator, path], capture_output=True, text=True)
                complaints = {
                    line.split(": error: ", 1)[-1].split(": warning: ", 1)[-1]
                    for line in (run.stdout + run.stderr).splitlines()
                    if line.strip()
                }
                self.assertEqual(complaints - expected, set())


class StubMenuItem:
    def __init__(self, name, label, tip):
        self.name, self.label, self.tip = name, label, tip
        self.handlers = []

    def connect(self, signal, handler):
        assert signal == "activate"
        self.handlers.append(handler)

    def activate(self):
        for handler in self.handlers:
            handler(self)


class StubFileInfo:
    def __init__(self, uri, mime, directory=False):
        self.uri, self.mime, self.directory = uri, mime, directory

    def get_uri(self):
        return self.uri

    def get_mime_type(self):
        return self.mime

    def is_directory(self):
        return self.directory


def install_stub_gi():
    """A gi package whose repository offers GObject and a Nautilus and Caja module with
    just what a menu provider uses."""
    gi = types.ModuleType("gi")
    gi.required = []
    gi.require_version = lambda name, version: gi.required.append((name, version))
    repository = types.ModuleType("gi.repository")
    gobject = types.ModuleType("gi.repository.GObject")
    gobject.GObject = type("GObject", (), {})
    repository.GObject = gobject
    for host in ("Nautilus", "Caja"):
        module = types.ModuleType("gi.repository." + host)
        module.MenuProvider = type("MenuProvider", (), {})
        module.MenuItem = StubMenuItem
        setattr(repository, host, module)
        sys.modules["gi.repository." + host] = module
    gi.repository = repository
    sys.modules["gi"] = gi
    sys.modules["gi.repository"] = repository
    sys.modules["gi.repository.GObject"] = gobject
    return gi


def load_extension(path):
    spec = importlib.util.spec_from_file_location("pixvane_menu_%d" % id(path), path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class MenuProvider(unittest.TestCase):
    def setUp(self):
        self.gi = install_stub_gi()
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.started = []
        self.environment = {k: os.environ.get(k) for k in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
        for key in self.environment:
            os.environ.pop(key, None)
        os.environ["LANG"] = "C"
        self.addCleanup(self.restore_environment)
        self.module = load_extension(os.path.join(ACTIONS, "pixvane_menu.py"))
        popen = subprocess.Popen
        self.addCleanup(setattr, subprocess, "Popen", popen)
        self.module.subprocess.Popen = lambda arguments, **options: self.started.append(arguments)

    def restore_environment(self):
        for key, value in self.environment.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value

    def file(self, name, mime, directory=False):
        path = os.path.join(self.folder.name, name)
        if directory:
            os.makedirs(path, exist_ok=True)
        else:
            open(path, "wb").close()
        return StubFileInfo("file://" + path.replace(" ", "%20"), mime, directory), path

    def items(self, *files):
        return self.module.PixvaneMenu().get_file_items(list(files))

    def test_nautilus_api_asked_for(self):
        self.assertIn(("Nautilus", "4.0"), self.gi.required)

    def test_heic_gives_both_items(self):
        info, path = self.file("IMG 0001.heic", "image/heic")
        items = self.items(info)
        self.assertEqual([i.label for i in items], ["Convert to JPEG", "Convert with Pixvane..."])
        items[0].activate()
        items[1].activate()
        self.assertEqual(self.started, [["pixvane", "--convert-beside", path], ["pixvane", path]])

    def test_files_without_items(self):
        cases = [
            ("a text file", [("notes.txt", "text/plain", False)]),
            ("a photo and a text file", [("a.heic", "image/heic", False), ("notes.txt", "text/plain", False)]),
            ("a folder without photos", [("empty", "inode/directory", True)]),
            ("a JPEG", [("a.jpg", "image/jpeg", False)]),
        ]
        for title, files in cases:
            with self.subTest(title):
                infos = [self.file(name, mime, directory)[0] for name, mime, directory in files]
                self.assertEqual(self.items(*infos), [])

    def test_remote_file_without_items(self):
        self.assertEqual(self.items(StubFileInfo("sftp://host/photo.heic", "image/heic")), [])

    def test_types_by_mime_or_name(self):
        for name, mime in [("x.hif", "application/octet-stream"), ("x.avif", "image/avif"), ("x.bin", "image/heif")]:
            with self.subTest(name):
                self.assertEqual(len(self.items(self.file(name, mime)[0])), 2)

    def test_folder_with_photos(self):
        folder_info, folder = self.file("camera", "inode/directory", directory=True)
        open(os.path.join(folder, "b.HEIC"), "wb").close()
        open(os.path.join(folder, "a.heic"), "wb").close()
        open(os.path.join(folder, "c.txt"), "wb").close()
        items = self.items(folder_info)
        self.assertEqual(len(items), 2)
        items[0].activate()
        items[1].activate()
        self.assertEqual(
            self.started,
            [
                ["pixvane", "--convert-beside", folder],
                ["pixvane", os.path.join(folder, "a.heic"), os.path.join(folder, "b.HEIC")],
            ],
        )

    def test_captions_follow_the_locale(self):
        cases = [
            ("fr_FR.UTF-8", "Convertir en JPEG"),
            ("de_DE.UTF-8", "In JPEG umwandeln"),
            ("zh_TW.UTF-8", "轉換為 JPEG"),
            ("zh_CN.UTF-8", "转换为 JPEG"),
            ("sv_SE.UTF-8", "Convert to JPEG"),
        ]
        info, _ = self.file("a.heic", "image/heic")
        for language, caption in cases:
            with self.subTest(language):
                os.environ["LANG"] = language
                self.assertEqual(self.items(info)[0].label, caption)

    def test_caja_passes_the_window_first(self):
        folder = os.path.join(self.folder.name, "caja-python", "extensions")
        os.makedirs(folder)
        shutil.copy(os.path.join(ACTIONS, "pixvane_menu.py"), os.path.join(folder, "pixvane.py"))
        self.gi.required.clear()
        caja = load_extension(os.path.join(folder, "pixvane.py"))
        self.assertIn(("Caja", "2.0"), self.gi.required)
        info, _ = self.file("a.heic", "image/heic")
        text, _ = self.file("notes.txt", "text/plain")
        self.assertEqual(len(caja.PixvaneMenu().get_file_items(object(), [info])), 2)
        self.assertEqual(caja.PixvaneMenu().get_file_items(object(), [text]), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
