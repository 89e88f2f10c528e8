package sorvan.vq.channel.util;

/** A dynamic analytics property, read by the SDK whenever it needs it. */
public interface IHandler {
    String getKey();

    String getValue();
}
