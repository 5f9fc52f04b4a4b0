// Drives the JDBC driver jTDS (Debian's libjtds-java) against a test server on behalf of a C++
// test: logs in, runs each batch given, and prints one JSON object with what the driver reported.
// The test decides what is right. Run as a single source file:
//
//   java -cp /usr/share/java/jtds.jar JtdsClient.java PORT USER PASSWORD [SQL ...]
//
// A batch written "@timeout=N SQL" runs SQL with a query time-out of N seconds.

import java.lang.reflect.Method;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.SQLWarning;
import java.sql.Statement;

public class JtdsClient {
    private static String quote(String s) {
        if (s == null)
            return "null";
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            switch (c) {
            case '"': b.append("\\\""); break;
            case '\\': b.append("\\\\"); break;
            case '\n': b.append("\\n"); break;
            case '\r': b.append("\\r"); break;
            case '\t': b.append("\\t"); break;
            default:
                if (c < 0x20)
                    b.append(String.format("\\u%04x", (int) c));
                else
                    b.append(c);
            }
        }
        return b.append('"').toString();
    }

    private static String diagnostics(SQLException e) {
        StringBuilder b = new StringBuilder("[");
        for (SQLException d = e; d != null; d = d.getNextException()) {
            if (b.length() > 1)
                b.append(',');
            b.append("{\"number\":").append(d.getErrorCode()).append(",\"state\":")
                .append(quote(d.getSQLState())).append(",\"message\":")
                .append(quote(d.getMessage())).append('}');
        }
        return b.append(']').toString();
    }

    // jTDS's names for the TDS version the server's LOGINACK carried.
    private static String tdsVersion(Connection c) {
        try {
            Method m = c.getClass().getDeclaredMethod("getTdsVersion");
            m.setAccessible(true);
            switch ((Integer) m.invoke(c)) {
            case 3: return "7.0";
            case 4: return "7.1 (0x07010000)";
            case 5: return "7.1";
            default: return "other " + m.invoke(c);
            }
        } catch (ReflectiveOperationException e) {
            return "unknown: " + e;
        }
    }

    private static String run(Statement s, String sql) {
        int timeout = 0;
        if (sql.startsWith("@timeout=")) {
            int space = sql.indexOf(' ');
            timeout = Integer.parseInt(sql.substring("@timeout=".length(), space));
            sql = sql.substring(space + 1);
        }
        StringBuilder b = new StringBuilder("{\"sql\":").append(quote(sql));
        StringBuilder results = new StringBuilder("[");
        try {
            s.setQueryTimeout(timeout);
            boolean isRows = s.execute(sql);
            for (;;) {
                if (isRows) {
                    try (ResultSet rs = s.getResultSet()) {
                        ResultSetMetaData md = rs.getMetaData();
                        StringBuilder r = new StringBuilder("{\"columns\":[");
                        for (int i = 1; i <= md.getColumnCount(); ++i)
                            r.append(i > 1 ? "," : "").append(quote(md.getColumnTypeName(i)));
                        r.append("],\"rows\":[");
                        boolean firstRow = true;
                        while (rs.next()) {
                            r.append(firstRow ? "[" : ",[");
                            firstRow = false;
                            for (int i = 1; i <= md.getColumnCount(); ++i)
                                r.append(i > 1 ? "," : "").append(quote(rs.getString(i)));
                            r.append(']');
                        }
                        results.append(results.length() > 1 ? "," : "").append(r).append("]}");
                    }
                } else if (s.getUpdateCount() == -1) {
                    break;
                }
                isRows = s.getMoreResults();
            }
        } catch (SQLException e) {
            b.append(",\"errors\":").append(diagnostics(e));
        }
        b.append(",\"results\":").append(results).append(']');
        try {
            SQLWarning w = s.getWarnings();
            b.append(",\"warnings\":").append(w == null ? "[]" : diagnostics(w));
            s.clearWarnings();
        } catch (SQLException e) {
            b.append(",\"warnings\":[]");
        }
        return b.append('}').toString();
    }

    public static void main(String[] args) throws Exception {
        Class.forName("net.sourceforge.jtds.jdbc.Driver");
        // Bounded in every wait: the login and each read from the server.
        String url = "jdbc:jtds:sqlserver://127.0.0.1:" + args[0] + ";loginTimeout=15;socketTimeout=60";
        StringBuilder out = new StringBuilder("{\"login\":");
        try (Connection c = DriverManager.getConnection(url, args[1], args[2])) {
            out.append("{\"ok\":true,\"productVersion\":")
                .append(quote(c.getMetaData().getDatabaseProductVersion()))
                .append(",\"tdsVersion\":").append(quote(tdsVersion(c))).append('}');
            out.append(",\"steps\":[");
            try (Statement s = c.createStatement()) {
                for (int i = 3; i < args.length; ++i)
                    out.append(i > 3 ? "," : "").append(run(s, args[i]));
            }
            out.append(']');
        } catch (SQLException e) {
            out.append("{\"ok\":false,\"errors\":").append(diagnostics(e)).append('}');
        }
        System.out.println(out.append('}'));
    }
}
