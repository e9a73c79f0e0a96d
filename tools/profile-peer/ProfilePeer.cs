// The project's reference peer for profile files. It writes and reads the profile record with
// the platform's own BinaryFormatter, so that our codec can be checked against the bytes the
// platform really produces and accepts. Commands and the JSON form are in README.md.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Runtime.Serialization;
using System.Runtime.Serialization.Formatters.Binary;
using System.Text;

// The record as the app declares it. Its full type name, "FunctionsClass+PlayerData", and the
// names, order and types of its fields are the file format: change nothing here.
public class FunctionsClass
{
    [Serializable]
    public class PlayerData
    {
        public string matricula;
        public string email;
        public int planetas_visitados;
        public bool m1_p1, m1_p2, m1_p3, m1_p4, m1_p5;
        public bool m2_p1, m2_p2, m2_p3, m2_p4, m2_p5;
        public bool m3_p1, m3_p2, m3_p3, m3_p4, m3_p5, m3_p6;
        public bool m4_p1, m4_p2, m4_p3, m4_p4, m4_p5;
        public int localidade;
        public bool ww_selo1, ww_selo2, ww_selo3, ww_selo4;
        public string my_photo;
        public int ultima_rotacao;
        public string PlayerCards_Array;
        public int games_feitas, games_total;
        public int games_tempoA, games_tempoB, games_tempoC, games_tempoD;
        public int games_tempoE, games_tempoF, games_tempoG, games_tempoH;
        public int games_pontosA, games_pontosB, games_pontosC, games_pontosD;
        public int games_pontosE, games_pontosF, games_pontosG, games_pontosH;
        public int ar_feitas, ar_total;
        public int ar_tempoA, ar_tempoB, ar_tempoC;
        public int cp_feitas, cp_total;
        public int cp_tempoA, cp_tempoB, cp_tempoC, cp_tempoD, cp_tempoE, cp_tempoF, cp_tempoG;
        public int cp_tempoH, cp_tempoI, cp_tempoJ, cp_tempoK, cp_tempoL, cp_tempoM, cp_tempoN;
        public int cp_tempoO, cp_tempoP, cp_tempoQ, cp_tempoR, cp_tempoS, cp_tempoT, cp_tempoU;
        public int cp_pontosA, cp_pontosB, cp_pontosC, cp_pontosD, cp_pontosE, cp_pontosF, cp_pontosG;
        public int cp_pontosH, cp_pontosI, cp_pontosJ, cp_pontosK, cp_pontosL, cp_pontosM, cp_pontosN;
        public int cp_pontosO, cp_pontosP, cp_pontosQ, cp_pontosR, cp_pontosS, cp_pontosT, cp_pontosU;
    }
}

// A failure the user can act on: printed as one line, exit code 1.
sealed class Failure : Exception
{
    public Failure(string message) : base(message) { }
}

// The record's fields in the formatter's order, checked once against the format's member list
// so that a field declared out of place fails loudly instead of writing a different format.
static class Record
{
    public const string TypeName = "FunctionsClass+PlayerData";

    // Runs of members: a name alone, or a prefix with the suffixes first..last.
    static readonly object[][] Layout = {
        new object[] { "matricula" }, new object[] { "email" }, new object[] { "planetas_visitados" },
        new object[] { "m1_p", '1', '5' }, new object[] { "m2_p", '1', '5' },
        new object[] { "m3_p", '1', '6' }, new object[] { "m4_p", '1', '5' },
        new object[] { "localidade" }, new object[] { "ww_selo", '1', '4' },
        new object[] { "my_photo" }, new object[] { "ultima_rotacao" }, new object[] { "PlayerCards_Array" },
        new object[] { "games_feitas" }, new object[] { "games_total" },
        new object[] { "games_tempo", 'A', 'H' }, new object[] { "games_pontos", 'A', 'H' },
        new object[] { "ar_feitas" }, new object[] { "ar_total" }, new object[] { "ar_tempo", 'A', 'C' },
        new object[] { "cp_feitas" }, new object[] { "cp_total" },
        new object[] { "cp_tempo", 'A', 'U' }, new object[] { "cp_pontos", 'A', 'U' },
    };

    public static readonly FieldInfo[] Fields = Resolve(); // after Layout, which it reads

    static FieldInfo[] Resolve()
    {
        var expected = new List<string>();
        foreach (var run in Layout)
        {
            if (run.Length == 1) { expected.Add((string)run[0]); continue; }
            for (char c = (char)run[1]; c <= (char)run[2]; c++) expected.Add((string)run[0] + c);
        }
        MemberInfo[] members = FormatterServices.GetSerializableMembers(typeof(FunctionsClass.PlayerData));
        if (members.Length != expected.Count || expected.Count != 99)
            throw new Failure("internal: the record has " + members.Length + " members, the format " + expected.Count);
        var fields = new FieldInfo[members.Length];
        for (int i = 0; i < members.Length; i++)
        {
            if (members[i].Name != expected[i])
                throw new Failure("internal: member " + i + " is " + members[i].Name + ", the format has " + expected[i]);
            fields[i] = (FieldInfo)members[i];
        }
        return fields;
    }

    public static FieldInfo Find(string name)
    {
        foreach (var f in Fields) if (f.Name == name) return f;
        return null;
    }

    // The value a member has when the JSON leaves it out (the C# default).
    public static object DefaultOf(FieldInfo f)
    {
        if (f.FieldType == typeof(int)) return 0;
        if (f.FieldType == typeof(bool)) return false;
        return null;
    }
}

// Binds the record's type name, from whatever library, to our class and refuses every other
// type: a stream cannot make the peer build objects it did not ask for. When writing, it names
// the library given in the JSON instead of this program's own assembly.
sealed class RecordBinder : SerializationBinder
{
    readonly string m_library;

    public RecordBinder(string library) { m_library = library; }

    public override Type BindToType(string assemblyName, string typeName)
    {
        if (typeName == Record.TypeName) return typeof(FunctionsClass.PlayerData);
        throw new SerializationException("type '" + typeName + "' (library '" + assemblyName + "') is not the profile record");
    }

    public override void BindToName(Type serializedType, out string assemblyName, out string typeName)
    {
        assemblyName = serializedType == typeof(FunctionsClass.PlayerData) ? m_library : null;
        typeName = null; // the type's own name
    }
}

// Strict reading: the stream's class must list the record's members exactly, in order, each
// holding a value of the member's own type. The platform itself is looser (see Lenient).
sealed class ExactMembers : ISerializationSurrogate
{
    public void GetObjectData(object obj, SerializationInfo info, StreamingContext context)
    {
        throw new NotSupportedException("used for reading only");
    }

    public object SetObjectData(object obj, SerializationInfo info, StreamingContext context, ISurrogateSelector selector)
    {
        var fields = Record.Fields;
        int count = 0;
        foreach (SerializationEntry entry in info)
        {
            if (count >= fields.Length)
                throw new SerializationException("the stream lists more than " + fields.Length + " members");
            FieldInfo f = fields[count++];
            if (entry.Name != f.Name)
                throw new SerializationException("member " + count + " is '" + entry.Name + "', expected '" + f.Name + "'");
            bool fits = entry.Value == null ? f.FieldType == typeof(string) : entry.Value.GetType() == f.FieldType;
            if (!fits)
                throw new SerializationException("member '" + f.Name + "' holds " +
                    (entry.Value == null ? "null" : entry.Value.GetType().Name) + ", expected " + f.FieldType.Name);
            f.SetValue(obj, entry.Value);
        }
        if (count != fields.Length)
            throw new SerializationException("the stream lists " + count + " members, expected " + fields.Length);
        return obj;
    }
}

// One JSON input: the member values and the writing options.
sealed class Profile
{
    public FunctionsClass.PlayerData Data = new FunctionsClass.PlayerData();
    public string Library; // null: the formatter names this program's assembly
    public bool ShareStrings;

    public static Profile Load(string path)
    {
        var profile = new Profile();
        var pool = new Dictionary<string, string>(StringComparer.Ordinal);
        var pairs = FlatJson.Parse(ReadText(path), path);
        var seen = new HashSet<string>(StringComparer.Ordinal);
        foreach (var pair in pairs)
            if (!seen.Add(pair.Key)) throw new Failure(path + ": '" + pair.Key + "' is given twice");
        // Options first, whatever their place in the file: they decide how texts are stored.
        foreach (var pair in pairs)
        {
            switch (pair.Key)
            {
                case "__comment":
                    break;
                case "__share_strings":
                    if (!(pair.Value is bool)) throw new Failure(path + ": __share_strings must be true or false");
                    profile.ShareStrings = (bool)pair.Value;
                    break;
                case "__library":
                    var library = pair.Value as string;
                    if (string.IsNullOrEmpty(library)) throw new Failure(path + ": __library must be a non-empty text");
                    profile.Library = library;
                    break;
                default:
                    if (pair.Key.StartsWith("__")) throw new Failure(path + ": unknown option '" + pair.Key + "'");
                    break;
            }
        }
        foreach (var pair in pairs)
        {
            if (pair.Key.StartsWith("__")) continue;
            FieldInfo f = Record.Find(pair.Key);
            if (f == null) throw new Failure(path + ": '" + pair.Key + "' is not a member of the profile record");
            f.SetValue(profile.Data, profile.Convert(f, pair.Value, pool, path));
        }
        return profile;
    }

    object Convert(FieldInfo f, object value, Dictionary<string, string> pool, string path)
    {
        if (f.FieldType == typeof(string))
        {
            if (value == FlatJson.Null) return null;
            var text = value as string;
            if (text == null) throw new Failure(path + ": " + f.Name + " takes a text or null");
            return StringObject(text, pool);
        }
        if (f.FieldType == typeof(int))
        {
            if (!(value is long) || (long)value < int.MinValue || (long)value > int.MaxValue)
                throw new Failure(path + ": " + f.Name + " takes a 32-bit integer");
            return (int)(long)value;
        }
        if (!(value is bool)) throw new Failure(path + ": " + f.Name + " takes true or false");
        return value;
    }

    // The formatter writes one string record per string object and a reference for every
    // further use of it. Unshared, each member gets a fresh object, "" included (which the
    // runtime otherwise keeps as one interned object); shared, equal texts get one object.
    string StringObject(string text, Dictionary<string, string> pool)
    {
        string shared;
        if (ShareStrings && pool.TryGetValue(text, out shared)) return shared;
#pragma warning disable 618 // String.Copy is the one call that promises a new object
        string fresh = String.Copy(text);
#pragma warning restore 618
        if (ShareStrings) pool[text] = fresh;
        return fresh;
    }

    public static string ReadText(string path)
    {
        byte[] bytes = File.ReadAllBytes(path);
        try
        {
            string text = new UTF8Encoding(false, true).GetString(bytes);
            return text.Length > 0 && text[0] == '\uFEFF' ? text.Substring(1) : text;
        }
        catch (DecoderFallbackException)
        {
            throw new Failure(path + ": not UTF-8 text");
        }
    }
}

static class Peer
{
    const string Usage = "usage: profile-peer write OUT.dat IN.json\n" +
                         "       profile-peer read [--lenient] IN.dat\n" +
                         "       profile-peer verify IN.dat IN.json\n" +
                         "       profile-peer bench IN.json [N]";

    static int Main(string[] args)
    {
        try
        {
            int n = args.Length;
            string command = n > 0 ? args[0] : "";
            if (command == "write" && n == 3) return Write(args[1], Profile.Load(args[2]));
            if (command == "read" && n == 2) return Print(ReadFile(args[1], true));
            if (command == "read" && n == 3 && args[1] == "--lenient") return Print(ReadFile(args[2], false));
            if (command == "verify" && n == 3) return Verify(args[1], args[2]);
            if (command == "bench" && (n == 2 || n == 3)) return Bench(Profile.Load(args[1]), n == 3 ? Count(args[2]) : 20000);
            Console.Error.WriteLine(Usage);
            return 2;
        }
        catch (TypeInitializationException e) when (e.InnerException is Failure)
        {
            Console.Error.WriteLine("profile-peer: " + e.InnerException.Message);
            return 1;
        }
        catch (Failure e)
        {
            Console.Error.WriteLine("profile-peer: " + e.Message);
            return 1;
        }
        catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
        {
            Console.Error.WriteLine("profile-peer: " + e.Message);
            return 1;
        }
    }

    static int Count(string text)
    {
        int n;
        if (!int.TryParse(text, NumberStyles.None, CultureInfo.InvariantCulture, out n) || n < 1)
            throw new Failure("'" + text + "' is not a positive count");
        return n;
    }

    static BinaryFormatter Writer(Profile profile)
    {
        return new BinaryFormatter { Binder = new RecordBinder(profile.Library) };
    }

    // Lenient is the platform's own loading: members it does not know are dropped, missing ones
    // keep their defaults, and primitive values are converted to the member's type.
    static BinaryFormatter Reader(bool strict)
    {
        var formatter = new BinaryFormatter { Binder = new RecordBinder(null) };
        if (strict)
        {
            var selector = new SurrogateSelector();
            selector.AddSurrogate(typeof(FunctionsClass.PlayerData), new StreamingContext(StreamingContextStates.All),
                                  new ExactMembers());
            formatter.SurrogateSelector = selector;
        }
        return formatter;
    }

    static int Write(string path, Profile profile)
    {
        // Serialize in memory first: a bad record leaves no half-written file behind.
        var buffer = new MemoryStream();
        Writer(profile).Serialize(buffer, profile.Data);
        File.WriteAllBytes(path, buffer.ToArray());
        return 0;
    }

    static FunctionsClass.PlayerData Deserialize(BinaryFormatter formatter, Stream stream, string what)
    {
        object result;
        try
        {
            result = formatter.Deserialize(stream);
        }
        catch (Exception e) when (!(e is Failure))
        {
            throw new Failure(what + ": not a readable profile record: " + e.Message);
        }
        var data = result as FunctionsClass.PlayerData;
        if (data == null) throw new Failure(what + ": the stream does not hold a profile record");
        return data;
    }

    static FunctionsClass.PlayerData ReadFile(string path, bool strict)
    {
        using (var file = File.OpenRead(path))
            return Deserialize(Reader(strict), file, path);
    }

    static int Print(FunctionsClass.PlayerData data)
    {
        byte[] bytes = new UTF8Encoding(false).GetBytes(FlatJson.Format(data));
        using (var stdout = Console.OpenStandardOutput())
            stdout.Write(bytes, 0, bytes.Length);
        return 0;
    }

    // The file reads strictly and every member is what the JSON gives (its default if left out).
    static int Verify(string datPath, string jsonPath)
    {
        FunctionsClass.PlayerData got = ReadFile(datPath, true);
        Profile want = Profile.Load(jsonPath);
        var wrong = new List<string>();
        foreach (FieldInfo f in Record.Fields)
        {
            if (!Equals(f.GetValue(got), f.GetValue(want.Data)))
                wrong.Add(f.Name + " is " + FlatJson.Value(f.GetValue(got)) + ", expected " + FlatJson.Value(f.GetValue(want.Data)));
        }
        if (wrong.Count > 0) throw new Failure(datPath + " differs from " + jsonPath + ": " + string.Join("; ", wrong));
        return 0;
    }

    // Times n serializations, then n deserializations by the platform's own (lenient) path.
    static int Bench(Profile profile, int n)
    {
        BinaryFormatter writer = Writer(profile), reader = Reader(false);
        var buffer = new MemoryStream();
        long checksum = 0;
        Action serialize = () => { buffer.SetLength(0); writer.Serialize(buffer, profile.Data); };
        Action deserialize = () => { buffer.Position = 0; checksum += Deserialize(reader, buffer, "bench").cp_pontosU; };
        for (int i = 0; i < Math.Min(n, 2000); i++) { serialize(); deserialize(); } // warm the JIT up
        double serializeSeconds = Time(serialize, n);
        long size = buffer.Length;
        double deserializeSeconds = Time(deserialize, n);
        var c = CultureInfo.InvariantCulture;
        Console.WriteLine(string.Format(c, "record: {0} bytes, {1} runs", size, n));
        Console.WriteLine(string.Format(c, "serialize: {0:F0} records/s ({1:F3} s)", n / serializeSeconds, serializeSeconds));
        Console.WriteLine(string.Format(c, "deserialize: {0:F0} records/s ({1:F3} s)", n / deserializeSeconds, deserializeSeconds));
        // Every read gave back the last member's value, or the figures are of a broken round trip.
        return checksum == (long)profile.Data.cp_pontosU * (Math.Min(n, 2000) + n) ? 0 : 1;
    }

    static double Time(Action step, int n)
    {
        var clock = Stopwatch.StartNew();
        for (int i = 0; i < n; i++) step();
        return clock.Elapsed.TotalSeconds;
    }
}

// The JSON this peer speaks: one flat object of texts, integers, true, false and null.
static class FlatJson
{
    public static readonly object Null = new object();

    sealed class Cursor
    {
        public string Text;
        public int At;
        public string Source;

        public char Peek { get { return At < Text.Length ? Text[At] : '\0'; } }

        public void SkipSpace()
        {
            while (At < Text.Length && " \t\r\n".IndexOf(Text[At]) >= 0) At++;
        }

        public Failure Error(string what)
        {
            int line = 1;
            for (int i = 0; i < At && i < Text.Length; i++) if (Text[i] == '\n') line++;
            return new Failure(Source + ": line " + line + ": " + what);
        }

        public void Take(char c)
        {
            SkipSpace();
            if (Peek != c) throw Error("expected '" + c + "'");
            At++;
        }

        public bool TakeWord(string word)
        {
            if (string.CompareOrdinal(Text, At, word, 0, word.Length) != 0) return false;
            At += word.Length;
            return true;
        }
    }

    public static List<KeyValuePair<string, object>> Parse(string text, string source)
    {
        var cursor = new Cursor { Text = text, Source = source };
        var pairs = new List<KeyValuePair<string, object>>();
        cursor.Take('{');
        cursor.SkipSpace();
        while (cursor.Peek != '}')
        {
            if (pairs.Count > 0) cursor.Take(',');
            cursor.SkipSpace();
            if (cursor.Peek != '"') throw cursor.Error("expected a member name");
            string key = ReadString(cursor);
            cursor.Take(':');
            cursor.SkipSpace();
            pairs.Add(new KeyValuePair<string, object>(key, ReadValue(cursor)));
            cursor.SkipSpace();
            if (cursor.At >= text.Length) throw cursor.Error("object not closed");
        }
        cursor.At++; // the closing brace
        cursor.SkipSpace();
        if (cursor.At != text.Length) throw cursor.Error("text after the object");
        return pairs;
    }

    static object ReadValue(Cursor c)
    {
        if (c.Peek == '"') return ReadString(c);
        if (c.TakeWord("true")) return true;
        if (c.TakeWord("false")) return false;
        if (c.TakeWord("null")) return Null;
        int start = c.At;
        if (c.Peek == '-') c.At++;
        while (c.Peek >= '0' && c.Peek <= '9') c.At++;
        if (c.At == start || (c.At == start + 1 && c.Text[start] == '-'))
            throw c.Error("expected a text, an integer, true, false or null (no arrays or objects)");
        if (c.Peek == '.' || c.Peek == 'e' || c.Peek == 'E') throw c.Error("only integers are members' numbers");
        long value;
        if (!long.TryParse(c.Text.Substring(start, c.At - start), NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture, out value))
            throw c.Error("integer out of range");
        return value;
    }

    static string ReadString(Cursor c)
    {
        c.At++; // the opening quote
        var text = new StringBuilder();
        for (;;)
        {
            if (c.At >= c.Text.Length) throw c.Error("text not closed");
            char ch = c.Text[c.At++];
            if (ch == '"') return text.ToString();
            if (ch < ' ') throw c.Error("control character inside a text");
            if (ch != '\\') { text.Append(ch); continue; }
            char escape = c.Peek;
            c.At++;
            int simple = "\"\\/bfnrt".IndexOf(escape);
            if (simple >= 0) { text.Append("\"\\/\b\f\n\r\t"[simple]); continue; }
            int code;
            if (escape != 'u' || c.At + 4 > c.Text.Length ||
                !int.TryParse(c.Text.Substring(c.At, 4), NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture, out code))
                throw c.Error("bad escape in a text");
            text.Append((char)code); // a surrogate pair arrives as two escapes, one code unit each
            c.At += 4;
        }
    }

    // All 99 members in record order, one a line; text as raw UTF-8, control characters and
    // unpaired surrogates escaped so that the output is always valid JSON.
    public static string Format(FunctionsClass.PlayerData data)
    {
        var lines = new List<string>();
        foreach (FieldInfo f in Record.Fields) lines.Add("  " + Quote(f.Name) + ": " + Value(f.GetValue(data)));
        return "{\n" + string.Join(",\n", lines) + "\n}\n";
    }

    public static string Value(object value)
    {
        if (value == null) return "null";
        if (value is bool) return (bool)value ? "true" : "false";
        if (value is int) return ((int)value).ToString(CultureInfo.InvariantCulture);
        return Quote((string)value);
    }

    static string Quote(string text)
    {
        var out_ = new StringBuilder("\"");
        for (int i = 0; i < text.Length; i++)
        {
            char ch = text[i];
            bool paired = char.IsHighSurrogate(ch) ? i + 1 < text.Length && char.IsLowSurrogate(text[i + 1])
                        : char.IsLowSurrogate(ch) && i > 0 && char.IsHighSurrogate(text[i - 1]);
            if (ch == '"' || ch == '\\') out_.Append('\\').Append(ch);
            else if (ch == '\n') out_.Append("\\n");
            else if (ch < ' ' || (char.IsSurrogate(ch) && !paired)) out_.Append("\\u").Append(((int)ch).ToString("x4"));
            else out_.Append(ch);
        }
        return out_.Append('"').ToString();
    }
}
