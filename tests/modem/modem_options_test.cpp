// The modem's command-line options: what is accepted, and the one-line errors for what is not.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "modem/modem_options.h"
#include "modem/wav_fixture.h"

class ModemOptionsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;
  QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

 private slots:
  void initTestCase();
  void accepted_data();
  void accepted();
  void refused_data();
  void refused();
  void helpNamesEveryOption();
  void listWithoutSoundServer();
};

void ModemOptionsTest::initTestCase() {
  QVERIFY(dir.isValid());
  QVERIFY(wavfixture::writeWav(path("stereo48k.wav").toStdString(),
                               wavfixture::pskAudio("hi", 250.0, 1000.0, 0.05), 48000, 2));
  QVERIFY(wavfixture::writeWav(path("mono22k.wav").toStdString(),
                               wavfixture::pskAudio("hi", 250.0, 1000.0, 0.05), 22050, 1));
  QFile text(path("notes.wav"));
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.write("these are not sound samples, only words in a file named like one\n");
  text.close();
  QFile empty(path("empty.wav"));
  QVERIFY(empty.open(QIODevice::WriteOnly));
  empty.close();
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.wav")));
  // CTest points PULSE_SERVER nowhere, so no sound server is reached.
  QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run through CTest, which sets PULSE_SERVER");
}

void ModemOptionsTest::accepted_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("audioIn");
  QTest::addColumn<QString>("audioOut");
  QTest::addColumn<QString>("play");
  QTest::addColumn<QString>("record");
  QTest::addColumn<int>("flags");  // 1 list, 2 simulate, 4 help
  const QString s48 = path("stereo48k.wav");
  const QString m22 = path("mono22k.wav");
  const QString rec = path("new.wav");
  QTest::newRow("nothing") << QStringList() << "" << "" << "" << "" << 0;
  QTest::newRow("help") << QStringList{"--help"} << "" << "" << "" << "" << 4;
  QTest::newRow("-h") << QStringList{"-h"} << "" << "" << "" << "" << 4;
  QTest::newRow("list") << QStringList{"--list-audio"} << "" << "" << "" << "" << 1;
  QTest::newRow("simulate") << QStringList{"--simulate"} << "" << "" << "" << "" << 2;
  QTest::newRow("devices") << QStringList{"--audio-in", "mic", "--audio-out=spk"} << "mic" << "spk" << "" << "" << 0;
  QTest::newRow("a later value wins") << QStringList{"--audio-in", "a", "--audio-in", "b"} << "b" << "" << "" << "" << 0;
  QTest::newRow("play stereo 48 kHz") << QStringList{"--play", s48} << "" << "" << s48 << "" << 0;
  QTest::newRow("play mono 22 kHz") << QStringList{"--play=" + m22} << "" << "" << m22 << "" << 0;
  QTest::newRow("record a new file") << QStringList{"--simulate", "--record", rec} << "" << "" << "" << rec << 2;
  QTest::newRow("record over a file") << QStringList{"--record", s48} << "" << "" << "" << s48 << 0;
  QTest::newRow("help wins over a bad file") << QStringList{"--play", path("missing.wav"), "--help"} << ""
                                             << "" << path("missing.wav") << "" << 4;
}

void ModemOptionsTest::accepted() {
  QFETCH(QStringList, args);
  QFETCH(QString, audioIn);
  QFETCH(QString, audioOut);
  QFETCH(QString, play);
  QFETCH(QString, record);
  QFETCH(int, flags);
  args.prepend(QStringLiteral("keyline"));
  ModemOptions o;
  QString error = QStringLiteral("untouched");
  QVERIFY2(parseModemOptions(args, &o, &error), qPrintable(error));
  QCOMPARE(o.audioIn, audioIn);
  QCOMPARE(o.audioOut, audioOut);
  QCOMPARE(o.playFile, play);
  QCOMPARE(o.recordFile, record);
  QCOMPARE(o.listAudio, (flags & 1) != 0);
  QCOMPARE(o.simulate, (flags & 2) != 0);
  QCOMPARE(o.help, (flags & 4) != 0);
  QVERIFY(!o.synchronous);
}

void ModemOptionsTest::refused_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("mentions");
  QTest::newRow("unknown option") << QStringList{"--foo"} << "unknown option --foo (try --help)";
  QTest::newRow("unknown short option") << QStringList{"-x"} << "unknown option -x";
  QTest::newRow("a word") << QStringList{"stray"} << "stray";
  QTest::newRow("value missing at the end") << QStringList{"--audio-in"} << "--audio-in needs a value";
  QTest::newRow("empty value") << QStringList{"--audio-out="} << "--audio-out needs a value";
  QTest::newRow("missing file") << QStringList{"--play", path("missing.wav")} << "no such file";
  QTest::newRow("text file") << QStringList{"--play", path("notes.wav")} << "not a sound file";
  QTest::newRow("empty file") << QStringList{"--play", path("empty.wav")} << "not a sound file";
  QTest::newRow("a folder") << QStringList{"--play", path("folder.wav")} << "not a readable file";
  QTest::newRow("record into a missing folder") << QStringList{"--record", path("no/such/x.wav")} << "no such folder";
  QTest::newRow("record onto a folder") << QStringList{"--record", path("folder.wav")} << "cannot be written";
  QTest::newRow("two inputs") << QStringList{"--simulate", "--play", path("stereo48k.wav")} << "choose one input";
  QTest::newRow("play and record one file")
      << QStringList{"--play", path("stereo48k.wav"), "--record", path("stereo48k.wav")} << "same file";
}

void ModemOptionsTest::refused() {
  QFETCH(QStringList, args);
  QFETCH(QString, mentions);
  args.prepend(QStringLiteral("keyline"));
  ModemOptions o;
  QString error;
  QVERIFY(!parseModemOptions(args, &o, &error));
  QVERIFY2(error.contains(mentions), qPrintable(error));
  QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
  QVERIFY(!error.startsWith(QStringLiteral("keyline")));
}

void ModemOptionsTest::helpNamesEveryOption() {
  const QString help = modemOptionsHelp();
  for (const char* option : {"--audio-in NAME", "--audio-out NAME", "--list-audio", "--simulate",
                             "--play FILE.wav", "--record FILE.wav", "--help"})
    QVERIFY2(help.contains(QLatin1String(option)), option);
  QVERIFY(help.endsWith(QLatin1Char('\n')));
}

void ModemOptionsTest::listWithoutSoundServer() {
  QElapsedTimer t;
  t.start();
  const QString text = listAudioDevices();
  QVERIFY2(text.startsWith(QStringLiteral("No sound server reachable")), qPrintable(text));
  QVERIFY(text.endsWith(QLatin1Char('\n')));
  QVERIFY(t.elapsed() < 3000);
}

QTEST_GUILESS_MAIN(ModemOptionsTest)
#include "modem_options_test.moc"
